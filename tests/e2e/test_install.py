"""Whole unattended runs (-q -a) of setup.exe against a real HTTP mirror on
127.0.0.1: a fresh network install, an upgrade, download only followed by an
install from the cache with no server, the exit status of runs that leave an
archive out, a download of the wrong size with a second site, and a file in
use during an upgrade."""

import gzip
import hashlib
import re
import select
import shutil
import subprocess

import pytest

import harness
import services
from harness import url_escape
from packages import Hardlink, Package, Symlink


ROOT = r"C:\kartova"
CACHE = r"C:\kcache"
FAKE_BASH = harness.BUILD / "tests" / "fake_bash.exe"
HOLDFILE = harness.BUILD / "tests" / "holdfile.exe"
LONG_NAME = "usr/share/doc/base-files/" + "a-rather-long-file-name-" * 5 + "end.txt"
ORDER_FILE = "postinstall-order.txt"
PREREMOVE_FILE = "preremove-order.txt"


def append_bat(line, file=ORDER_FILE):
    # A batch script that records that it ran (cmd.exe starts in the root).
    return f'@echo {line}>>"%KARTOVA_ROOT%\\{file}"\r\n'


def base_files(version="1.0-1", **changes):
    files = {
        "etc/base.conf": f"base {version}\n",
        "etc/postinstall/base-files.bat": append_bat("base-files"),
        "etc/preremove/base-files.bat": append_bat(f"base-files {version}", PREREMOVE_FILE),
        "usr/bin/": None,
        "usr/bin/kartova-info": f"info {version}\n",
        "usr/bin/info-link": Symlink("kartova-info"),
        "usr/bin/info-copy": Hardlink("usr/bin/kartova-info"),
        "usr/share/base-files/old-only.txt": "old\n",
        LONG_NAME: "long\n",
    }
    files.update(changes)
    return Package("base-files", version, files={k: v for k, v in files.items() if v != "-"},
                   requires=["zeta-lib"])


def distribution(**zeta):
    """Base packages base-files (needs zeta-lib, a library outside Base) and
    bash (our test bash and a .sh script); tool (Devel) is not wanted."""
    return [
        base_files(),
        Package("bash", files={"bin/bash.exe": FAKE_BASH.read_bytes(),
                               "etc/postinstall/bash.sh": "echo configured\n"}),
        Package("tool", files={"usr/bin/tool": "tool\n"}, category="Devel",
                requires=["base-files"]),
        Package("zeta-lib", files={"usr/lib/libzeta.a": "zeta\n",
                                   "etc/postinstall/zeta-lib.bat": append_bat("zeta-lib")},
                category="Libs", **zeta),
    ]


INSTALLED = ("base-files", "bash", "zeta-lib")


class Mirror:
    """Sites under one HTTP server: http://127.0.0.1:PORT/<name>."""

    def __init__(self, http_server, tmp_path, make_repo, names=("dist",)):
        self.top = tmp_path / "www"
        self.make_repo, self.names = make_repo, names
        self.repos = {}
        self.web = None
        self._http_server = http_server

    def publish(self, dist, **kw):
        # One set of archives for every site: two runs of tar may differ in size.
        first = self.make_repo(self.top / self.names[0], dist, **kw)
        for name in self.names:
            if name != self.names[0]:
                shutil.copytree(first.directory, self.top / name, dirs_exist_ok=True)
            self.repos[name] = first
        if self.web is None:
            self.web = self._http_server(self.top)
        return self

    def site(self, name="dist", host="127.0.0.1"):
        return self.web.url.replace("127.0.0.1", host) + name

    def archive(self, package, version=None, name="dist"):
        return self.repos[name].archive(package, version)


def members(archive):
    """Member names of an archive as GNU tar lists them (directories end in "/")."""
    out = subprocess.run(["tar", "-tf", str(archive.path)], check=True, capture_output=True)
    return out.stdout.decode().splitlines()


def run_setup(wine, workdir, *args, root=ROOT, cache=CACHE, timeout=180):
    run = wine.run_setup(["-q", "-a", "-R", root, "-l", cache, *args], cwd=workdir,
                         timeout=timeout)
    return run, run_log(wine, run, root, cache)


def run_log(wine, run, root=ROOT, cache=CACHE):
    for d in (wine.unixpath(root) / "var" / "log", wine.unixpath(cache), run.cwd):
        p = d / "setup.log.full"
        if p.is_file():
            return harness.read_ansi(p)
    return ""


def root(wine, *parts):
    return wine.unixpath(ROOT).joinpath(*parts)


def installed_db(wine):
    return root(wine, "etc", "setup", "installed.db").read_bytes().decode()


def file_list(wine, name):
    return gzip.decompress(root(wine, "etc", "setup", name + ".lst.gz").read_bytes()).decode()


def db_text(*entries):
    return "INSTALLED.DB 2\n" + "".join(f"{n} {n}-{v}.tar.bz2 0\n" for n, v in entries)


def menu_dir(wine):
    # The Wine account is an administrator: the root is for all users.
    return wine.c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs")


def assert_ok(run, log):
    assert run.returncode == 0, log[-4000:]


def test_fresh_network_install(wine, workdir, tmp_path, http_server, make_repo):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(distribution())
    run, log = run_setup(wine, workdir, "-s", mirror.site())
    assert_ok(run, log)

    # Logs under the root's /var/log.
    logs = root(wine, "var", "log")
    short = harness.read_ansi(logs / "setup.log")
    assert "Ending ferrix install" in short
    assert "note: " not in short, "an unattended success ends without a status note"
    assert (logs / "setup.log.full").is_file()

    # Files of the wanted packages, and nothing of the others (/usr/bin is
    # mounted on the root's bin).
    assert root(wine, "etc", "base.conf").read_text() == "base 1.0-1\n"
    assert root(wine, "bin", "kartova-info").read_text() == "info 1.0-1\n"
    assert root(wine, "bin", "info-copy").read_text() == "info 1.0-1\n", "hard link copy"
    assert root(wine, "bin", "info-link").read_bytes() == b"!<symlink>kartova-info\0"
    assert root(wine, *LONG_NAME.split("/")).read_text() == "long\n"
    assert root(wine, "lib", "libzeta.a").read_text() == "zeta\n"
    assert root(wine, "bin", "bash.exe").read_bytes() == FAKE_BASH.read_bytes()
    assert not root(wine, "bin", "tool").exists()
    attrib = wine.run(["cmd", "/c", "attrib", ROOT + r"\bin\info-link"])
    # Wine reports every plain file with the archive attribute as well.
    letters = attrib.stdout.decode("cp866", "replace").split(ROOT[0])[0].strip()
    assert set(letters) - {"A"} == {"S"}, attrib

    # The installed-package database and each file list.
    assert installed_db(wine) == db_text(*((n, "1.0-1") for n in INSTALLED))
    for name in INSTALLED:
        assert file_list(wine, name) == "".join(m + "\n" for m in members(mirror.archive(name)))
    assert not root(wine, "etc", "setup", "tool.lst.gz").exists()

    # The catalogue copy and the archives in the cache.
    site_dir = wine.unixpath(CACHE) / url_escape(mirror.site())
    assert (site_dir / "setup.ini").read_bytes() == mirror.repos["dist"].ini_path.read_bytes()
    for name in INSTALLED:
        archive = mirror.archive(name)
        assert (site_dir / archive.rel).read_bytes() == archive.path.read_bytes()
        assert f"Downloaded {CACHE}/{url_escape(mirror.site())}/{archive.rel}" in log
    assert not (site_dir / mirror.archive("tool").rel).exists()

    # Post-install scripts: the library's before base-files', all renamed.
    assert harness.read_ansi(root(wine, ORDER_FILE)) == "zeta-lib\nbase-files\n"
    for script in ("zeta-lib.bat", "base-files.bat", "bash.sh"):
        assert root(wine, "etc", "postinstall", script + ".done").is_file(), script
        assert not root(wine, "etc", "postinstall", script).exists(), script
    assert "fake bash ran /etc/postinstall/bash.sh" in log  # its captured output
    bash_run = dict(line.split("=", 1) for line in
                    harness.read_ansi(root(wine, "bash-run.txt")).splitlines())
    start_menu = wine.winpath(menu_dir(wine)) + "/Kartova"
    assert bash_run | {"path": None} == {
        "args": "2", "words": "1", "script": "/etc/postinstall/bash.sh", "exists": "1",
        "root": ROOT, "msys": "/C/kartova", "startmenu": start_menu, "ferrix": "nontsec",
        "path": None}
    assert bash_run["path"].startswith(rf"{ROOT}\bin;{ROOT}\bin;"), bash_run["path"]

    # Launcher, icon and shortcuts.
    assert root(wine, "Kartova.bat").read_bytes().decode("cp1251") == (
        "@echo off\r\n"
        f"set KARTOVA_ROOT={ROOT}\r\n"
        "PATH=%KARTOVA_ROOT%\\bin;%PATH%\r\n"
        "for %%f in (%KARTOVA_ROOT%\\etc\\ini\\*.bat) do call %%f\r\n"
        "@echo on\r\n\r\n@cmd.exe\r\n\r\n")
    assert root(wine, "Kartova.ico").read_bytes()[:4] == b"\0\0\1\0"
    desktop = wine.c("users", "Public", "Desktop", "Kartova.lnk")
    menu = menu_dir(wine) / "Kartova" / "Kartova" / "Kartova Shell.lnk"
    for link in (desktop, menu):
        assert link.is_file(), sorted(str(p) for p in wine.drive_c.rglob("*.lnk"))
        assert b"Kartova.bat" in link.read_bytes()

    # The mount table, system-wide and binary.
    mounts = wine.reg_export(r"HKLM\Software\Tavisk\Kartova\mounts v2")
    key = harness.full_key(r"HKLM\Software\Tavisk\Kartova\mounts v2")
    assert mounts[key + "\\/"] == {"native": ROOT, "flags": 0x0A}
    assert mounts[key + "\\/usr/bin"] == {"native": ROOT + "/bin", "flags": 0x0A}
    assert mounts[key + "\\/usr/lib"] == {"native": ROOT + "/lib", "flags": 0x0A}


def test_root_and_cache_with_spaces(wine, workdir, tmp_path, http_server, make_repo):
    # The scripts' command lines and the cache paths must hold together.
    top, cache = r"C:\my kartova & co", r"C:\my cache"
    mirror = Mirror(http_server, tmp_path, make_repo).publish(distribution())
    run, log = run_setup(wine, workdir, "-s", mirror.site(), root=top, cache=cache)
    assert_ok(run, log)
    where = wine.unixpath(top)
    assert (where / "etc" / "setup" / "installed.db").read_text() == db_text(
        *((n, "1.0-1") for n in INSTALLED))
    assert harness.read_ansi(where / ORDER_FILE) == "zeta-lib\nbase-files\n"
    bash_run = dict(line.split("=", 1) for line in
                    harness.read_ansi(where / "bash-run.txt").splitlines())
    assert (bash_run["args"], bash_run["words"], bash_run["script"], bash_run["exists"],
            bash_run["root"]) == ("2", "1", "/etc/postinstall/bash.sh", "1", top)
    assert (wine.unixpath(cache) / url_escape(mirror.site()) / "setup.ini").is_file()
    assert f"set KARTOVA_ROOT={top}\r\n" in (where / "Kartova.bat").read_bytes().decode()


def test_upgrade(wine, workdir, tmp_path, http_server, make_repo):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(distribution())
    run, log = run_setup(wine, workdir, "-s", mirror.site())
    assert_ok(run, log)
    assert root(wine, "usr", "share", "base-files", "old-only.txt").is_file()
    # A launcher the user edited survives; the icon is written again.
    root(wine, "Kartova.bat").write_bytes(b"@rem mine\r\n")
    root(wine, "Kartova.ico").write_bytes(b"stale")

    newer = distribution()
    newer[0] = base_files("1.1-1", **{"usr/share/base-files/old-only.txt": "-",
                                      "usr/share/base-files/new-only.txt": "new\n"})
    newer.insert(1, base_files())  # the installed version, now the previous one
    newer[1].trust = "prev"
    mirror.publish(newer, timestamp=1700000100)
    run, log = run_setup(wine, workdir, "-s", mirror.site())
    assert_ok(run, log)

    assert not root(wine, "usr", "share", "base-files", "old-only.txt").exists()
    assert root(wine, "usr", "share", "base-files", "new-only.txt").read_text() == "new\n"
    assert root(wine, "etc", "base.conf").read_text() == "base 1.1-1\n"
    assert installed_db(wine) == db_text(("base-files", "1.1-1"), ("bash", "1.0-1"),
                                         ("zeta-lib", "1.0-1"))
    expected = "".join(m + "\n" for m in members(mirror.archive("base-files", "1.1-1")))
    assert file_list(wine, "base-files") == expected
    # The old version's pre-remove script ran before its files went; only
    # the new version's post-install script ran this time.
    assert harness.read_ansi(root(wine, PREREMOVE_FILE)) == "base-files 1.0-1\n"
    assert "Running preremove script for  base-files" in log
    assert harness.read_ansi(root(wine, ORDER_FILE)) == "zeta-lib\nbase-files\nbase-files\n"
    assert root(wine, "etc", "setup", "timestamp").read_text() == "1700000100"
    assert root(wine, "Kartova.bat").read_bytes() == b"@rem mine\r\n"
    assert root(wine, "Kartova.ico").read_bytes()[:4] == b"\0\0\1\0"
    # The root's setup.log holds both runs; setup.log.full only the last.
    short = harness.read_ansi(root(wine, "var", "log", "setup.log"))
    assert short.count("Starting ferrix install") == 2, short
    assert log.count("Starting ferrix install") == 1


def test_download_only_then_install_from_the_cache(wine, workdir, tmp_path, http_server,
                                                   make_repo):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(distribution())
    run, log = run_setup(wine, workdir, "-D", "-s", mirror.site())
    assert_ok(run, log)
    site_dir = wine.unixpath(CACHE) / url_escape(mirror.site())
    for name in INSTALLED:
        assert (site_dir / mirror.archive(name).rel).is_file(), name
    assert not root(wine, "etc", "setup", "installed.db").exists()
    assert not root(wine, "Kartova.bat").exists()
    mirror.web.stop()
    fetched = len(mirror.web.requests)

    run, log = run_setup(wine, workdir, "-L")
    assert_ok(run, log)
    assert len(mirror.web.requests) == fetched
    assert installed_db(wine) == db_text(*((n, "1.0-1") for n in INSTALLED))
    assert root(wine, "lib", "libzeta.a").read_text() == "zeta\n"
    assert not root(wine, "bin", "tool").exists()
    assert harness.read_ansi(root(wine, ORDER_FILE)) == "zeta-lib\nbase-files\n"
    assert root(wine, "Kartova.bat").is_file()


# The ways an unattended run leaves a chosen archive (zeta-lib's) out, each
# set up on the published mirror. The rest is installed all the same, the
# status note is 117 ("installation incomplete"; 116, "download incomplete",
# for download only) and the run ends with status 2, so that whoever started
# it can tell a partial install from a full one; a full install ends with 0.
# (An interactive run that leaves a package out keeps its 0: test_road.py.)
def zeta_path(mirror):
    return "/dist/" + mirror.archive("zeta-lib").rel


def rewrite_zeta_install_line(mirror, line):
    """Replaces zeta-lib's install line in the published catalogue by
    line(rel, size, md5)."""
    archive, ini = mirror.archive("zeta-lib"), mirror.repos["dist"].ini_path
    old = f"install: {archive.rel} {archive.size} {archive.md5}"
    text = ini.read_bytes().decode("cp1251")
    assert old in text
    ini.write_bytes(text.replace(old, line(archive.rel, archive.size, archive.md5)).encode("cp1251"))


def not_delivered(mirror):
    mirror.web.routes[zeta_path(mirror)] = services.Response(404)


def wrong_size(mirror):
    body = mirror.archive("zeta-lib").path.read_bytes()[:-7]
    mirror.web.routes[zeta_path(mirror)] = services.Response(200, body)


def path_leaving_the_cache(mirror):
    rewrite_zeta_install_line(mirror, lambda rel, size, md5: f"install: ../{rel} {size} {md5}")


def claims_5gib(mirror):
    # A size past 32 bits is kept whole: the archive delivered is too short for it.
    rewrite_zeta_install_line(mirror, lambda rel, size, md5: f"install: {rel} {5 << 30} {md5}")


def digest_mismatch(mirror):
    rewrite_zeta_install_line(mirror, lambda rel, size, md5: f"install: {rel} {size} {'0' * 32}")


def not_an_archive(mirror):
    # Of the right size and digest, so that only the install can refuse it.
    body = b"x" * mirror.archive("zeta-lib").size
    mirror.web.routes[zeta_path(mirror)] = services.Response(200, body)
    md5 = hashlib.md5(body).hexdigest()
    rewrite_zeta_install_line(mirror, lambda rel, size, _: f"install: {rel} {size} {md5}")


# (id, set-up, extra options, exit status, what the log shows of it)
UNATTENDED_ENDS = [
    ("full", None, (), 0, "Ending ferrix install"),
    ("not-delivered", not_delivered, (), 2, "mbox yesno: Загрузка не завершена. Повторить?"),
    ("not-delivered-left-out", not_delivered, (), 2,
     "Left out zeta-lib 1.0-1: its archive release/zeta-lib/zeta-lib-1.0-1.tar.bz2 is not in "
     "the package directory"),
    ("wrong-size", wrong_size, (), 2, " wrong size ("),
    ("claims-5GiB", claims_5gib, (), 2, " actual vs 5368709120 expected)"),
    ("path-leaving-the-cache", path_leaving_the_cache, (), 2,
     "Refused archive ../release/zeta-lib/zeta-lib-1.0-1.tar.bz2: its path leaves the local"),
    ("digest-mismatch", digest_mismatch, (), 2, "MD5 failure for "),
    ("not-an-archive", not_an_archive, (), 2, "Unrecognisable file format"),
    ("download-only-not-delivered", not_delivered, ("-D",), 2,
     "note: Загрузка не завершена. Повторить?"),
]


@pytest.mark.parametrize("case,set_up,options,status,fragment", UNATTENDED_ENDS,
                         ids=[c[0] for c in UNATTENDED_ENDS])
def test_unattended_exit_status(wine, workdir, tmp_path, http_server, make_repo, case, set_up,
                                options, status, fragment):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(distribution())
    if set_up:
        set_up(mirror)
    run, log = run_setup(wine, workdir, *options, "-s", mirror.site())
    assert run.returncode == status, log[-4000:]
    assert fragment in log
    # No install of an archive that is not there (a box with no file name).
    assert "Невозможно открыть  для чтения" not in log
    wanted = set(INSTALLED) - ({"zeta-lib"} if status else set())
    if "-D" in options:
        site_dir = wine.unixpath(CACHE) / url_escape(mirror.site())
        assert {n for n in INSTALLED if (site_dir / mirror.archive(n).rel).is_file()} == wanted
        assert not root(wine, "etc", "setup", "installed.db").exists()
        return
    assert installed_db(wine) == db_text(*((n, "1.0-1") for n in sorted(wanted)))
    assert root(wine, "lib", "libzeta.a").exists() == (status == 0)
    assert root(wine, "etc", "setup", "zeta-lib.lst.gz").exists() == (status == 0)
    short = harness.read_ansi(root(wine, "var", "log", "setup.log"))
    note = f"note: Установка не завершена. Смотрите {ROOT}\\var\\log\\setup.log.full"
    assert (note in short) == (status != 0)


def test_size_beyond_a_byte_count_leaves_only_its_package_out(wine, workdir, tmp_path,
                                                              http_server, make_repo):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(distribution(size=10**23))
    run, log = run_setup(wine, workdir, "-s", mirror.site())
    assert_ok(run, log)
    rel = mirror.archive("zeta-lib").rel
    assert (f"Refused archive {rel} of package zeta-lib: its size 100000000000000000000000 "
            "is out of range") in log
    assert not any(rel in path for path in mirror.web.paths())
    assert installed_db(wine) == db_text(("base-files", "1.0-1"), ("bash", "1.0-1"))


def test_wrong_size_download_takes_the_next_site(wine, workdir, tmp_path, http_server,
                                                 make_repo):
    mirror = Mirror(http_server, tmp_path, make_repo, names=("a", "b"))
    mirror.publish(distribution())
    rel = mirror.archive("zeta-lib", name="a").rel
    good = mirror.archive("zeta-lib", name="a").path.read_bytes()
    mirror.web.routes["/a/" + rel] = services.Response(200, good[:-7])
    # Both sites chosen on an earlier run. The mirror page tells sites apart
    # by host, so the second one is reached as localhost; it sorts after "a".
    site_a, site_b = mirror.site("a"), mirror.site("b", host="localhost")
    (workdir / "last-mirror").write_text(f"{site_a}\n{site_b}\n")
    run, log = run_setup(wine, workdir)
    assert_ok(run, log)

    assert f"site: {site_a}" in log and f"site: {site_b}" in log
    a_local = f"{CACHE}/{url_escape(site_a)}/{rel}"
    assert f"Download {a_local} wrong size ({len(good) - 7} actual vs {len(good)} expected)" in log
    cache = wine.unixpath(CACHE)
    assert not (cache / url_escape(site_a) / rel).exists()
    assert not (cache / url_escape(site_a) / (rel + ".tmp")).exists()
    assert (cache / url_escape(site_b) / rel).read_bytes() == good
    assert root(wine, "lib", "libzeta.a").read_text() == "zeta\n"
    assert "/b/" + rel in mirror.web.paths()


class HeldFile:
    """A file kept open without sharing by a Wine process of the prefix."""

    def __init__(self, wine, winpath):
        self.proc = subprocess.Popen(["wine", str(HOLDFILE), winpath], env=wine.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        line = self.proc.stdout.readline() if ready else b""
        if line.strip() != b"held":
            self.proc.kill()
            raise AssertionError(f"holdfile did not hold {winpath}: {line!r}")

    def release(self):
        self.proc.stdin.close()
        self.proc.wait(30)


def pending_renames(wine):
    value = wine.reg_value(r"HKLM\System\CurrentControlSet\Control\Session Manager",
                           "PendingFileRenameOperations")
    if value is None:
        return []
    text = value.decode("utf-16-le") if isinstance(value, bytes) else "\0".join(value)
    return [re.sub(r"[\\/]+", r"\\", s).lower() for s in text.split("\0") if s]


# A plain file, and a hard-link member (usr/bin/info-copy sorts first, so
# GNU tar stores kartova-info as a link to it): in both cases the member in
# use must go to its ".new" name and the members after it stay in place.
# (path in the root, its native form as the log gives it (/usr/bin is
# mounted on the root's bin), first word of its content)
IN_USE = [("etc/base.conf", f"{ROOT}/etc/base.conf", "base"),
          ("bin/kartova-info", f"{ROOT}/bin//kartova-info", "info")]


@pytest.mark.parametrize("path,native,word", IN_USE, ids=["file", "hard-link"])
def test_file_in_use_is_replaced_at_restart(wine, workdir, tmp_path, http_server, make_repo,
                                            path, native, word):
    mirror = Mirror(http_server, tmp_path, make_repo).publish(distribution())
    run, log = run_setup(wine, workdir, "-s", mirror.site())
    assert_ok(run, log)

    newer = distribution()
    newer[0] = base_files("1.1-1")
    mirror.publish(newer, timestamp=1700000100)
    held = HeldFile(wine, ROOT + "\\" + path.replace("/", "\\"))
    try:
        run, log = run_setup(wine, workdir, "-s", mirror.site())
    finally:
        held.release()
    assert_ok(run, log)

    file = root(wine, *path.split("/"))
    assert file.read_text() == f"{word} 1.0-1\n", "the file in use stays until the restart"
    assert file.with_name(file.name + ".new").read_text() == f"{word} 1.1-1\n"
    assert f"Scheduled reboot replacement of file {native} with {native}.new" in log
    assert "mbox" in log and "перезагрузку" in log  # note 118, answered by itself
    renames = pending_renames(wine)
    native = re.sub(r"[\\/]+", r"\\", native).lower()
    assert f"\\??\\{native}.new" in renames, renames
    assert f"!\\??\\{native}" in renames, renames
    # Everything else of the new version is in place.
    expected = "".join(m + "\n" for m in members(mirror.archive("base-files", "1.1-1")))
    assert file_list(wine, "base-files") == expected
    assert root(wine, "etc", "base.conf" if word == "info" else "base.conf.new").read_text() \
        == "base 1.1-1\n"
    assert root(wine, "usr", "share", "base-files", "old-only.txt").read_text() == "old\n"
    assert root(wine, *LONG_NAME.split("/")).read_text() == "long\n"
    assert not list(wine.unixpath(ROOT).rglob("*/.new")), "no stray .new entries"
    assert "base-files base-files-1.1-1.tar.bz2 0" in installed_db(wine)


# A member whose path in the root passes MAX_PATH by far: 300 characters.
DEEP_DIRS = "usr/share/doc/base-files/" + "/".join(c * 60 for c in "pqrs")
DEEP_NAME = DEEP_DIRS + "/" + "deep-" * 4
DEEP_NAME += "z" * (300 - len(DEEP_NAME))


def test_path_beyond_max_path_from_install_to_uninstall(wine, workdir, tmp_path, http_server,
                                                        make_repo):
    assert len(DEEP_NAME) == 300
    dist = distribution()
    dist[0] = base_files(**{DEEP_NAME: "deep\n"})
    mirror = Mirror(http_server, tmp_path, make_repo).publish(dist)
    run, log = run_setup(wine, workdir, "-s", mirror.site())
    assert_ok(run, log)
    deep = root(wine, *DEEP_NAME.split("/"))
    assert deep.read_text() == "deep\n"
    assert DEEP_NAME in members(mirror.archive("base-files"))
    assert DEEP_NAME + "\n" in file_list(wine, "base-files")
    assert "Failed to" not in log and "Unable to" not in log, log[-3000:]

    # The next version has no such file: the uninstall of the old one removes
    # it and the deep directories it leaves empty.
    newer = distribution()
    newer[0] = base_files("1.1-1")
    mirror.publish(newer, timestamp=1700000100)
    run, log = run_setup(wine, workdir, "-s", mirror.site())
    assert_ok(run, log)
    assert root(wine, "etc", "base.conf").read_text() == "base 1.1-1\n"
    assert not deep.exists()
    assert not root(wine, *DEEP_DIRS.split("/")[:5]).exists()
    assert root(wine, "usr", "share", "doc", "base-files").is_dir()  # LONG_NAME is still there
    assert DEEP_NAME not in file_list(wine, "base-files")
    assert f"unlink {ROOT}/{DEEP_NAME}" in log


def test_cache_paths_beyond_max_path(wine, workdir, tmp_path, http_server, make_repo):
    # A long site URL makes a long site directory in the cache (one escaped
    # name of 240 characters): every archive's path there passes MAX_PATH.
    name = "s" * 200
    mirror = Mirror(http_server, tmp_path, make_repo, names=(name,)).publish(distribution())
    site_dir = wine.unixpath(CACHE) / url_escape(mirror.site(name))
    archive = mirror.archive("base-files", name=name)
    assert len(rf"{CACHE}\{site_dir.name}\{archive.rel}") > 280
    run, log = run_setup(wine, workdir, "-s", mirror.site(name))
    assert_ok(run, log)
    assert (site_dir / archive.rel).read_bytes() == archive.path.read_bytes()
    assert not (site_dir / (archive.rel + ".tmp")).exists()
    assert installed_db(wine) == db_text(*((n, "1.0-1") for n in INSTALLED))

    # An install from the cache alone into a fresh root walks the cache to
    # find them there.
    mirror.web.stop()
    shutil.rmtree(wine.unixpath(ROOT))
    run, log = run_setup(wine, workdir, "-L")
    assert_ok(run, log)
    assert "Extracting from file://" + CACHE in log
    assert installed_db(wine) == db_text(*((n, "1.0-1") for n in INSTALLED))
