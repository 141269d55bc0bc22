"""Hostile archives and catalogues through a real unattended install from the
local package directory (-q -a -L -n): the run ends in time, nothing is
written outside the root and the package directory, and the log says what
was refused."""

import bz2
import gzip
import hashlib
import io
import tarfile

import pytest

import harness
from harness import PAGE_MARKERS, current_page, wait_page, wait_until
from packages import Package

ROOT = r"C:\kroot"
CACHE = "cache"
NEXT, FINISH, STATUS = 0x3024, 0x3025, 583


def member(name, data=b"", kind=tarfile.REGTYPE, link="", size=None):
    info = tarfile.TarInfo(name)
    info.type, info.linkname, info.mtime = kind, link, 1000000000
    info.size = len(data) if size is None else size
    return info, data


def tar_bytes(members, compression="bz2"):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for info, data in members:
            if info.size != len(data):  # a size the data does not have
                block = info.tobuf(tarfile.GNU_FORMAT, "utf-8", "surrogateescape")
                tar.fileobj.write(block + data)
                tar.offset += len(block) + len(data)
            else:
                tar.addfile(info, io.BytesIO(data) if info.isfile() else None)
    data = raw.getvalue()
    return bz2.compress(data) if compression == "bz2" else data


def write_repo(wine, archive, catalogue_extra=""):
    """A local package directory with one package "evil" in `archive` and a
    harmless package "good", both chosen by the unattended run."""
    cache = wine.c(CACHE)
    (cache / "release").mkdir(parents=True, exist_ok=True)
    good = tar_bytes([member("usr/share/good/README", b"good\n")])
    lines = ["setup-timestamp: 1700000000", "setup-version: 2.579", catalogue_extra, ""]
    for name, data in (("evil", archive), ("good", good)):
        path = cache / "release" / f"{name}-1.0-1.tar.bz2"
        path.write_bytes(data)
        lines += [f"@ {name}", f'sdesc: "{name}"', "category: Base", "version: 1.0-1",
                  f"install: release/{name}-1.0-1.tar.bz2 {len(data)} "
                  f"{hashlib.md5(data).hexdigest()}", ""]
    (cache / "setup.ini").write_bytes("\n".join(lines).encode("cp1251"))
    return cache


def local_install(wine, workdir, timeout=120):
    return wine.run_setup(["-q", "-a", "-L", "-n", "-R", ROOT, "-l", wine.winpath(wine.c(CACHE))],
                          cwd=workdir, timeout=timeout)


def files_outside(wine):
    """Files below drive C: that are neither in the root, the package
    directory, the working directory nor the Wine prefix's own folders."""
    c = wine.c()
    own = {"kroot", CACHE, "work", "windows", "users", "ProgramData", "Program Files",
           "Program Files (x86)", "avservice.exe"}
    return sorted(str(p.relative_to(c)) for p in c.iterdir() if p.name not in own)


def setup_log(wine):
    return harness.read_ansi(wine.unixpath(ROOT) / "var" / "log" / "setup.log")


def file_list(wine, name):
    return gzip.decompress((wine.unixpath(ROOT) / "etc/setup" / f"{name}.lst.gz").read_bytes())


def installed_db(wine):
    return (wine.unixpath(ROOT) / "etc/setup/installed.db").read_text()


SECRET = "secret.txt"
# Members that must not be put in the root: (case, member, name as logged).
REFUSED = [
    ("parent", member("../../escape.txt", b"x"), "../../escape.txt"),
    ("inner-parent", member("usr/../../../escape.txt", b"x"), "usr/../../../escape.txt"),
    ("backslash-parent", member("..\\..\\escape.txt", b"x"), "..\\..\\escape.txt"),
    ("absolute", member("/escape.txt", b"x"), "/escape.txt"),
    ("drive", member("C:/escape.txt", b"x"), "C:/escape.txt"),
    ("symlink-out", member("usr/bin/out", kind=tarfile.SYMTYPE, link="../../../../secret.txt"),
     "usr/bin/out"),
    ("hardlink-out", member("usr/bin/copy", kind=tarfile.LNKTYPE, link="../../secret.txt"),
     "usr/bin/copy"),
    ("device-file", member("usr/share/evil/NUL.txt", b"x"), "usr/share/evil/NUL.txt"),
    ("device-dir", member("usr/share/CON/x", b"x"), "usr/share/CON/x"),
    ("stream", member("usr/share/evil/kept:evil", b"x"), "usr/share/evil/kept:evil"),
    ("line-feed", member("usr/share/evil/a\nforged line", b"x"),
     "usr/share/evil/a\\x0aforged line"),
]


@pytest.mark.parametrize("case,evil,name", REFUSED, ids=[c[0] for c in REFUSED])
def test_refused_members_are_skipped_and_the_package_recorded(wine, workdir, case, evil, name):
    (wine.c() / SECRET).write_text("secret\n")
    write_repo(wine, tar_bytes([evil, member("usr/share/evil/kept", b"kept\n")]))
    run = local_install(wine, workdir)
    assert run.returncode == 2  # the package is not wholly installed
    assert files_outside(wine) == [SECRET]
    assert (wine.c() / SECRET).read_text() == "secret\n"
    root = wine.unixpath(ROOT)
    assert (root / "usr/share/evil/kept").read_text() == "kept\n"
    assert sorted(p.name for p in (root / "usr/share/evil").iterdir()) == ["kept"]
    assert (root / "usr/share/good/README").is_file()
    log = setup_log(wine)
    assert f"Not extracting archive member {name}: its " in log
    assert "\nforged line" not in log
    assert ".new" not in log, "a refused member is no file in use"
    # Recorded with what was put in place; the next run has nothing to clean up.
    assert "evil evil-1.0-1.tar.bz2 0\n" in installed_db(wine)
    assert file_list(wine, "evil") == b"usr/share/evil/kept\n"
    assert "note: Установка не завершена." in log


def test_refused_member_in_an_interactive_install_asks_nothing(wine, workdir):
    write_repo(wine, tar_bytes([member("../outside.txt", b"x"),
                                member("usr/share/evil/kept", b"kept\n")]))
    proc = wine.start_setup(["-a", "-L", "-n", "-R", ROOT, "-l", wine.winpath(wine.c(CACHE))],
                            cwd=workdir)
    sheet = wine.helper.wait_window(cls="#32770", has_control=PAGE_MARKERS[200], timeout=30)
    for page in (202, 201, 209, 213):
        sheet.click(NEXT)
        wait_page(sheet, page, timeout=30)
    harness.next_past_summary(sheet)
    wait_until(lambda: wine.helper.find_window(caption="In-use files detected")
               or current_page(sheet) == 219, 120, what="the last page or a question")
    assert wine.helper.find_window(caption="In-use files detected") is None
    assert sheet.text(STATUS).startswith("Установка не завершена.")
    sheet.click(FINISH)
    assert proc.wait(60) == 0
    root = wine.unixpath(ROOT)
    assert (root / "usr/share/evil/kept").read_text() == "kept\n"
    assert "evil evil-1.0-1.tar.bz2 0\n" in installed_db(wine)
    assert file_list(wine, "evil") == b"usr/share/evil/kept\n"
    assert files_outside(wine) == []
    assert "Not extracting archive member ../outside.txt: its path leads outside" in (
        setup_log(wine))


def test_catalogue_path_naming_a_device_is_refused_and_the_rest_installs(
        wine, workdir, tmp_path, http_server, make_repo):
    repo = make_repo(tmp_path / "www", [Package("evil", files={"usr/share/evil/x": "x\n"}),
                                        Package("good", files={"usr/share/good/y": "y\n"})])
    moved = repo.directory / "release" / "con"
    (repo.directory / "release" / "evil").rename(moved)
    repo.ini_path.write_text(repo.ini_text.replace("release/evil/", "release/con/"))
    web = http_server(repo.directory)
    run = wine.run_setup(["-q", "-a", "-n", "-R", ROOT, "-l", r"C:\kcache", "-s",
                          web.url.rstrip("/")], cwd=workdir, timeout=120)
    log = setup_log(wine)
    assert run.returncode == 2, "not a partial install's status: " + log[-3000:]
    assert "Refused archive release/con/evil-1.0-1.tar.bz2: its path part con names a device" in log
    root = wine.unixpath(ROOT)
    assert (root / "usr/share/good/y").read_text() == "y\n"
    assert not (root / "usr/share/evil").exists()
    assert installed_db(wine) == "INSTALLED.DB 2\ngood good-1.0-1.tar.bz2 0\n"


def test_ten_thousand_character_name_and_a_size_larger_than_the_data(wine, workdir):
    long_name = "usr/share/long/" + "n" * 10000
    write_repo(wine, tar_bytes([member(long_name, b"long"),
                                member("usr/share/evil/kept", b"kept\n"),
                                member("usr/share/evil/huge", b"0123456789", size=2 << 30)]))
    run = local_install(wine, workdir)
    assert run.returncode == 2  # the package is not wholly installed
    root = wine.unixpath(ROOT)
    assert not (root / "usr/share/long").exists() or not any((root / "usr/share/long").iterdir())
    assert (root / "usr/share/evil/kept").read_text() == "kept\n"
    assert not (root / "usr/share/evil/huge").exists()  # no short file left behind
    assert (root / "usr/share/good/README").is_file()
    assert files_outside(wine) == []
    log = setup_log(wine)
    assert "Failed to output frxfile:///usr/share/evil/huge" in log


def test_bzip2_bomb_is_extracted_in_blocks(wine, workdir):
    # About 1 KB that expands to 1 GB of zeros.
    gigabyte = 1 << 30
    header, _ = member("usr/share/evil/zeros", size=gigabyte)
    compressor = bz2.BZ2Compressor(9)
    bomb = compressor.compress(header.tobuf(tarfile.GNU_FORMAT, "utf-8", "surrogateescape"))
    zeros = bytes(1 << 20)
    for _ in range(gigabyte >> 20):
        bomb += compressor.compress(zeros)
    bomb += compressor.compress(bytes(1024)) + compressor.flush()
    assert len(bomb) < 2048
    write_repo(wine, bomb)
    run = local_install(wine, workdir, timeout=300)
    assert run.returncode == 0
    zeros_file = wine.unixpath(ROOT) / "usr/share/evil/zeros"
    assert zeros_file.stat().st_size == gigabyte
    assert (wine.unixpath(ROOT) / "usr/share/good/README").is_file()
    assert files_outside(wine) == []


def test_catalogue_with_a_line_of_junk(wine, workdir):
    # 5 MB of bytes that are tokens of their own, on one line of a package:
    # one parse error per byte.
    cache = write_repo(wine, tar_bytes([member("usr/share/evil/kept", b"kept\n")]))
    ini = cache / "setup.ini"
    text = ini.read_bytes().replace(b"@ good\n", b"@ good\n" + b"\x01" * (5 << 20) + b"\n", 1)
    ini.write_bytes(text)
    run = local_install(wine, workdir, timeout=90)
    assert run.returncode == 1
    log = setup_log(wine)
    assert "Unattended setup failed: no usable setup.ini in the local package directory" in log
    assert "Ending ferrix install" in log
    assert len(log) < 1 << 20
    assert files_outside(wine) == []
