"""Signed catalogues and SHA-256 digests end to end: mirrors made and signed
by scripts/make-mirror, installed by the keyed build of the tests
(tests/setup-keyed.exe, which trusts the key the build made) and by the
keyless one (setup.exe): what each reads, refuses, logs and keeps."""

import bz2
import hashlib
import shutil
import subprocess
import time

import pytest

import harness
import packages
from harness import IDNO, IDOK, IDYES, wait_page

MAKE_MIRROR = harness.TOP / "scripts" / "make-mirror"
KEYED, KEYLESS = harness.KEYED_SETUP_EXE, harness.SETUP_EXE
ROOT = r"C:\kroot"
CACHE = r"C:\kcache"
NEXT, FINISH, CANCEL = 0x3024, 0x3025, 2
DAY = 86400


def make_mirror(directory, *options, stamp=None):
    """A mirror of two packages (tool requires lib), its catalogue written by
    make-mirror with `options` (e.g. "--sign", KEY) and dated `stamp` (by
    default now: the keyed build refuses a catalogue more than 30 days old)."""
    stamp = int(time.time()) if stamp is None else stamp
    packages.make_tar(directory / "release/tool/tool-1.0-1.tar.bz2", {"usr/bin/tool": "tool\n"})
    packages.make_tar(directory / "release/lib/lib-2.0-1.tar.bz2", {"usr/lib/liblib.a": "lib\n"})
    (directory / "release/tool/tool.pkg").write_text("sdesc: Tool\ncategory: Base\nrequires: lib\n")
    (directory / "release/lib/lib.pkg").write_text("sdesc: Lib\ncategory: Libs\n")
    subprocess.run([MAKE_MIRROR, "--timestamp", str(stamp), *map(str, options), directory],
                   check=True, capture_output=True)
    return directory


def signed_mirror(directory, stamp=None):
    return make_mirror(directory, "--sign", harness.TEST_CATALOGUE_KEY, stamp=stamp)


def other_key(tmp_path):
    """A key pair no build trusts."""
    subprocess.run([MAKE_MIRROR, "--new-key", tmp_path / "other"], check=True,
                   capture_output=True)
    return tmp_path / "other" / "catalogue-key.pem"


def key_id(pem):
    """The id of a key, as the signature file names it."""
    point = bytes.fromhex((pem.parent / "catalogue-key.pub").read_text().split()[1])
    return hashlib.sha256(point).hexdigest()[:16]


def install(wine, workdir, exe, site, *extra, timeout=120):
    run = wine.run_setup(["-q", "-a", "-R", ROOT, "-l", CACHE, "-n", *extra, "-s", site],
                         cwd=workdir, exe=exe, timeout=timeout)
    return run, root_log(wine)


def root_log(wine, name="setup.log.full"):
    path = wine.unixpath(ROOT) / "var" / "log" / name
    return harness.read_ansi(path) if path.is_file() else ""


def installed(wine):
    db = wine.unixpath(ROOT) / "etc" / "setup" / "installed.db"
    return db.read_text() if db.is_file() else ""


def cache_dir(wine, web):
    """The site's directory in the cache: its URL escaped as one name."""
    site = web.url.rstrip("/")
    return wine.unixpath(CACHE) / "".join(f"%{ord(c):02x}" if c in ":/" else c for c in site)


def test_signed_mirror_installs_and_keeps_its_signature(wine, workdir, tmp_path, http_server):
    mirror = signed_mirror(tmp_path / "mirror")
    web = http_server(mirror)
    site = web.url.rstrip("/")
    run, log = install(wine, workdir, KEYED, site)
    assert run.returncode == 0, log[-3000:]
    assert installed(wine) == ("INSTALLED.DB 2\nlib lib-2.0-1.tar.bz2 0\n"
                               "tool tool-1.0-1.tar.bz2 0\n")
    assert (f"Catalogue {site}/setup.ini.bz2: signature {site}/setup.ini.sig verified with key "
            f"{key_id(harness.TEST_CATALOGUE_KEY)}") in log
    assert web.paths()[:2] == ["/setup.ini.bz2", "/setup.ini.sig"]
    # make-mirror wrote both digests; both were checked for both archives.
    assert log.count("MD5 verified OK: ") == 2 and log.count("SHA-256 verified OK: ") == 2
    copy = cache_dir(wine, web)
    assert (copy / "setup.ini").read_bytes() == (mirror / "setup.ini").read_bytes()
    assert (copy / "setup.ini.sig").read_bytes() == (mirror / "setup.ini.sig").read_bytes()


def tamper(mirror):
    """The catalogue changed after signing: one more package's words in an
    sdesc, in both forms (as a man in the middle would serve it)."""
    text = (mirror / "setup.ini").read_bytes().replace(b'sdesc: "Tool"', b'sdesc: "Tool!"')
    (mirror / "setup.ini").write_bytes(text)
    (mirror / "setup.ini.bz2").write_bytes(bz2.compress(text))


# Each case: how the mirror is made, the options given, the exit status and
# the line the log must hold ({site} and {key} filled in).
REFUSALS = [
    ("changed after signing", lambda m, t: (signed_mirror(m), tamper(m)), [],
     "Catalogue {site}/setup.ini.bz2 refused: bad signature by key {key} ({site}/setup.ini.sig)"),
    ("changed after signing, --allow-unsigned", lambda m, t: (signed_mirror(m), tamper(m)),
     ["--allow-unsigned"],
     "Catalogue {site}/setup.ini.bz2 refused: bad signature by key {key} ({site}/setup.ini.sig)"),
    ("unsigned", lambda m, t: make_mirror(m), [],
     "Catalogue {site}/setup.ini.bz2 refused: no signature ({site}/setup.ini.sig)"),
    ("signed by an untrusted key, --allow-unsigned",
     lambda m, t: make_mirror(m, "--sign", other_key(t)), ["--allow-unsigned"],
     "Catalogue {site}/setup.ini.bz2 refused: signed by unknown key {other} "
     "({site}/setup.ini.sig)"),
]


@pytest.mark.parametrize("make, options, line", [c[1:] for c in REFUSALS],
                         ids=[c[0] for c in REFUSALS])
def test_keyed_build_refuses_what_is_not_signed_by_its_key(wine, workdir, tmp_path, http_server,
                                                          make, options, line):
    mirror = tmp_path / "mirror"
    make(mirror, tmp_path)
    web = http_server(mirror)
    site = web.url.rstrip("/")
    run, _ = install(wine, workdir, KEYED, site, *options)
    log = root_log(wine, "setup.log")
    assert run.returncode == 1
    other = tmp_path / "other" / "catalogue-key.pem"
    expected = line.format(site=site, key=key_id(harness.TEST_CATALOGUE_KEY),
                           other=key_id(other) if other.exists() else "")
    assert expected in log, log[-3000:]
    assert "mbox note: Каталог " + site + "/setup.ini.bz2 отклонён: " in log
    assert "Unattended setup failed: no usable setup.ini from the selected sites" in log
    assert installed(wine) == ""
    assert not (cache_dir(wine, web) / "setup.ini").exists()
    assert not any("/release/" in p for p in web.paths()), "no archive fetched"


def test_unsigned_mirror_with_allow_unsigned_installs_with_a_warning(wine, workdir, tmp_path,
                                                                    http_server):
    web = http_server(make_mirror(tmp_path / "mirror"))
    site = web.url.rstrip("/")
    run, log = install(wine, workdir, KEYED, site, "--allow-unsigned")
    assert run.returncode == 0, log[-3000:]
    assert installed(wine).count(".tar.bz2") == 2
    assert (f"Warning: catalogue {site}/setup.ini.bz2 has no signature ({site}/setup.ini.sig); "
            "read all the same (--allow-unsigned)") in root_log(wine, "setup.log")
    assert not (cache_dir(wine, web) / "setup.ini.sig").exists()


def test_keyless_build_ignores_signatures(wine, workdir, tmp_path, http_server):
    mirror = make_mirror(tmp_path / "mirror")
    (mirror / "setup.ini.sig").write_text("not a signature at all\n")
    web = http_server(mirror)
    run, log = install(wine, workdir, KEYLESS, web.url.rstrip("/"), "--allow-unsigned")
    assert run.returncode == 0, log[-3000:]
    assert installed(wine).count(".tar.bz2") == 2
    assert "/setup.ini.sig" not in web.paths()
    assert "signature" not in log.lower()
    assert not (cache_dir(wine, web) / "setup.ini.sig").exists()


def md5_twin_mirror(tmp_path):
    """A signed mirror of tool whose archive has the MD5 the catalogue gives
    but not its SHA-256 (that of the genuine archive): the mirror, the
    served archive's bytes and the genuine one's."""
    mirror = tmp_path / "mirror"
    genuine = packages.make_tar(tmp_path / "genuine.tar.bz2", {"usr/bin/tool": "tool\n"})
    served = packages.make_tar(mirror / "release/tool/tool-1.0-1.tar.bz2",
                               {"usr/bin/tool": "evil\n"})
    data, good = served.read_bytes(), genuine.read_bytes()
    assert hashlib.sha256(data).digest() != hashlib.sha256(good).digest()
    rel = "release/tool/tool-1.0-1.tar.bz2"
    (mirror / "setup.ini").write_text(
        f"setup-timestamp: {int(time.time())}\nsetup-version: 2.579\n\n@ tool\nsdesc: \"Tool\"\n"
        f"category: Base\nversion: 1.0-1\ninstall: {rel} {len(data)} "
        f"{hashlib.md5(data).hexdigest()} {hashlib.sha256(good).hexdigest()}\n")
    subprocess.run([MAKE_MIRROR, "--only-sign", "--sign", harness.TEST_CATALOGUE_KEY, mirror],
                   check=True, capture_output=True)
    return mirror, data, good


@pytest.mark.parametrize("exe", [KEYED, KEYLESS], ids=["keyed", "keyless"])
def test_archive_whose_md5_matches_but_sha256_does_not_is_refused(wine, workdir, tmp_path,
                                                                  http_server, exe):
    """A catalogue written by hand (and signed) whose MD5 is that of the
    archive served, as if someone had made an MD5 collision: its SHA-256 is
    the genuine archive's, and only that one tells the two apart. The keyed
    build refuses it with a note (OK alone: no way to install it anyway);
    the keyless one asks question 124 as it always did (unattended: Yes,
    left out)."""
    mirror, data, good = md5_twin_mirror(tmp_path)
    web = http_server(mirror)
    run, log = install(wine, workdir, exe, web.url.rstrip("/"))
    failure = f"SHA-256 failure for file://{CACHE}/"
    assert run.returncode == 2, log[-3000:]
    assert "MD5 verified OK: " in log
    assert (f" - SHA-256 mismatch: Ini-file: {hashlib.sha256(good).hexdigest()} != On-disk: "
            f"{hashlib.sha256(data).hexdigest()}") in log
    if exe == KEYED:
        assert "mbox note: " + failure in log
        assert "mbox yesno" not in log
        assert "Refused tool 1.0-1: " + failure in log
    else:
        assert "mbox yesno: " + failure in log
        assert "Refused tool" not in log
    assert installed(wine) == "INSTALLED.DB 2\n"
    assert not (wine.unixpath(ROOT) / "bin" / "tool").exists()


def root_timestamp(wine, value):
    """The root's record of the newest catalogue it used, as a run leaves it."""
    path = wine.unixpath(ROOT) / "etc" / "setup" / "timestamp"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(str(value))


def without_sha256(mirror, package):
    """The catalogue re-signed with `package`'s install line cut to path,
    size and MD5."""
    lines = (mirror / "setup.ini").read_text().split("\n")
    for i, line in enumerate(lines):
        if line.startswith(f"install: release/{package}/"):
            lines[i] = " ".join(line.split()[:4])
    (mirror / "setup.ini").write_text("\n".join(lines))
    (mirror / "setup.ini.bz2").write_bytes(bz2.compress((mirror / "setup.ini").read_bytes()))
    subprocess.run([MAKE_MIRROR, "--only-sign", "--sign", harness.TEST_CATALOGUE_KEY, mirror],
                   check=True, capture_output=True)


NOW = int(time.time())
BOTH = "INSTALLED.DB 2\nlib lib-2.0-1.tar.bz2 0\ntool tool-1.0-1.tar.bz2 0\n"
# Each input, made with a signed mirror (its date, then what is done to it,
# the root's timestamp and the options), with what the keyed build and the
# keyless one do: (exit status, installed.db, lines the log holds). The
# keyless build does as it always did: it reads them all.
AGE_AND_DIGEST_INPUTS = [
    ("older than the root's", NOW - 100, None, NOW - 50, [],
     (1, "", ["Catalogue {site}/setup.ini.bz2 refused: older than the catalogue last used: "
              "setup-timestamp {d0} is before {d1} in /etc/setup/timestamp "
              "({site}/setup.ini.sig)",
              "mbox note: Каталог {site}/setup.ini.bz2 отклонён: ",
              "Unattended setup failed: no usable setup.ini from the selected sites"]),
     (0, BOTH, ["found older setup.ini file, proceeding anyways."])),
    ("older, --allow-older-catalogue", NOW - 100, None, NOW - 50, ["--allow-older-catalogue"],
     (0, BOTH, ["Warning: catalogue {site}/setup.ini.bz2 is older than the catalogue last used: "
                "setup-timestamp {d0} is before {d1} in /etc/setup/timestamp; read all the same "
                "(--allow-older-catalogue)"]),
     (0, BOTH, ["found older setup.ini file, proceeding anyways."])),
    ("equal to the root's", NOW - 100, None, NOW - 100, [],
     (0, BOTH, ["verified with key"]), (0, BOTH, [])),
    ("expired", NOW - 31 * DAY, None, None, [],
     (1, "", ["Catalogue {site}/setup.ini.bz2 refused: expired: setup-timestamp {d0} is more "
              "than 30 days before the clock, "]),
     (0, BOTH, [])),
    ("dated in the future", NOW + 2 * DAY, None, None, [],
     (1, "", ["Catalogue {site}/setup.ini.bz2 refused: dated in the future: setup-timestamp "
              "{d0} is more than a day after the clock, "]),
     (0, BOTH, [])),
    ("an MD5-only line", NOW, lambda m: without_sha256(m, "tool"), None, [],
     (2, "INSTALLED.DB 2\nlib lib-2.0-1.tar.bz2 0\n",
      ["Refused tool 1.0-1: its archive release/tool/tool-1.0-1.tar.bz2 has no SHA-256 in the "
       "signed catalogue that lists it", "SHA-256 verified OK: "]),
     (0, BOTH, [])),
]


def utc(stamp):
    return time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(stamp)) + f" ({stamp})"


@pytest.mark.parametrize("exe", [KEYED, KEYLESS], ids=["keyed", "keyless"])
@pytest.mark.parametrize("stamp, change, root, options, keyed, keyless",
                         [c[1:] for c in AGE_AND_DIGEST_INPUTS],
                         ids=[c[0] for c in AGE_AND_DIGEST_INPUTS])
def test_keyed_build_refuses_old_stale_and_weakly_pinned_catalogues(
        wine, workdir, tmp_path, http_server, exe, stamp, change, root, options, keyed, keyless):
    mirror = signed_mirror(tmp_path / "mirror", stamp=stamp)
    if change:
        change(mirror)
    web = http_server(mirror)
    site = web.url.rstrip("/")
    if root:
        root_timestamp(wine, root)
    run, log = install(wine, workdir, exe, site, *options)
    status, db, lines = keyed if exe == KEYED else keyless
    assert run.returncode == status, log[-3000:]
    assert installed(wine) == db
    for line in lines:
        assert line.format(site=site, d0=utc(stamp), d1=utc(root or 0)) in log, log[-3000:]
    if exe == KEYED and status == 1:
        # The box names the reason with the dates.
        box = next(line for line in log.split("\n") if "mbox note: Каталог" in line)
        assert utc(stamp) in box and (root is None or utc(root) in box), box
    if exe == KEYLESS:
        assert "refused" not in log and "Refused" not in log


def test_local_install_checks_the_signature_kept_in_the_cache(wine, workdir, tmp_path,
                                                              http_server):
    """A keyed download fills the cache with the catalogue and its signature;
    a local install reads them back, and refuses a catalogue there whose
    signature is missing or does not match it."""
    web = http_server(signed_mirror(tmp_path / "mirror"))
    site = web.url.rstrip("/")
    run, log = install(wine, workdir, KEYED, site, "-D")
    assert run.returncode == 0
    copy = cache_dir(wine, web)
    assert (copy / "setup.ini.sig").is_file()
    local = f"{CACHE}/{copy.name}/setup.ini"
    key = key_id(harness.TEST_CATALOGUE_KEY)

    def local_install():
        shutil.rmtree(wine.unixpath(ROOT), ignore_errors=True)
        run = wine.run_setup(["-q", "-a", "-L", "-R", ROOT, "-l", CACHE, "-n"], cwd=workdir,
                             exe=KEYED, timeout=120)
        return run.returncode, root_log(wine, "setup.log")

    status, log = local_install()
    assert status == 0, log[-3000:]
    assert f"Catalogue {local}: signature {local}.sig verified with key {key}" in log
    assert installed(wine).count(".tar.bz2") == 2

    signature = (copy / "setup.ini.sig").read_bytes()
    original = (copy / "setup.ini").read_bytes()
    (copy / "setup.ini").write_bytes(original.replace(b"sdesc: \"Lib\"", b"sdesc: \"Lib!\""))
    status, log = local_install()
    assert status == 1
    assert f"Catalogue {local} refused: bad signature by key {key} ({local}.sig)" in log
    assert installed(wine) == ""

    (copy / "setup.ini").write_bytes(original)
    (copy / "setup.ini.sig").unlink()
    status, log = local_install()
    assert status == 1
    assert f"Catalogue {local} refused: no signature ({local}.sig)" in log
    assert (f"Unattended setup failed: no usable setup.ini in the local package directory "
            f"{CACHE}") in log
    (copy / "setup.ini.sig").write_bytes(signature)


def test_keyless_run_leaves_no_stale_signature_beside_the_copy_it_rewrote(wine, workdir,
                                                                           tmp_path, http_server):
    """A keyed download keeps the catalogue with its signature; a keyless one
    that rewrites the copy (the site's catalogue has changed since) takes the
    old signature away, so that a keyed local install later finds an unsigned
    copy, not one whose signature does not match it."""
    mirror = signed_mirror(tmp_path / "mirror")
    web = http_server(mirror)
    site = web.url.rstrip("/")
    run, _ = install(wine, workdir, KEYED, site, "-D")
    assert run.returncode == 0
    copy = cache_dir(wine, web)
    assert (copy / "setup.ini.sig").is_file()

    tamper(mirror)
    run, log = install(wine, workdir, KEYLESS, site, "-D")
    assert run.returncode == 0, log[-3000:]
    assert (copy / "setup.ini").read_bytes() == (mirror / "setup.ini").read_bytes()
    assert not (copy / "setup.ini.sig").exists()

    shutil.rmtree(wine.unixpath(ROOT), ignore_errors=True)
    run = wine.run_setup(["-q", "-a", "-L", "-R", ROOT, "-l", CACHE, "-n", "--allow-unsigned"],
                         cwd=workdir, exe=KEYED, timeout=120)
    log = root_log(wine, "setup.log")
    assert run.returncode == 0, log[-3000:]
    local = f"{CACHE}/{copy.name}/setup.ini"
    assert f"Warning: catalogue {local} has no signature ({local}.sig)" in log
    assert installed(wine).count(".tar.bz2") == 2


def test_refusal_is_a_box_in_an_interactive_run(wine, workdir, tmp_path, http_server):
    web = http_server(make_mirror(tmp_path / "mirror"))
    site = web.url.rstrip("/")
    proc, sheet = harness.to_connection_page(wine, ["-a", "-R", ROOT, "-l", CACHE, "-s", site],
                                             exe=KEYED)
    sheet.click(NEXT)
    box = wine.helper.wait_message_box()
    wine.screenshot("refused")
    assert box.message.startswith(f"Каталог {site}/setup.ini.bz2 отклонён: подпись каталога не "
                                  "прошла проверку (нет файла подписи).\nПакеты из этого "
                                  "каталога не будут использованы.\n"), box.message
    box.click(IDOK)
    wait_page(sheet, 204)  # back to the mirror page, which waits for the user
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


@pytest.mark.parametrize("exe", [KEYED, KEYLESS], ids=["keyed", "keyless"])
def test_digest_mismatch_box_on_screen(wine, workdir, tmp_path, http_server, exe):
    """On screen, the keyed build's box for an archive that does not match
    its signed catalogue has OK alone; the keyless build's question 124 has
    Yes and No, and No installs the archive all the same."""
    mirror, data, good = md5_twin_mirror(tmp_path)
    web = http_server(mirror)
    proc, sheet = harness.to_connection_page(
        wine, ["-a", "-R", ROOT, "-l", CACHE, "-n", "-s", web.url.rstrip("/")], exe=exe)
    sheet.click(NEXT)
    wait_page(sheet, 213, timeout=60)
    harness.next_past_summary(sheet)
    box = wine.helper.wait_message_box(timeout=60)
    buttons = {c.id for c in box.controls() if c.cls == "Button" and c.visible}
    # The package, the native path of the copy, and the digest that failed.
    assert box.message.startswith("Архив пакета tool 1.0-1 повреждён.\nФайл: "
                                  f"{CACHE}\\"), box.message
    assert "не совпала контрольная сумма SHA-256" in box.message, box.message
    if exe == KEYED:
        wine.screenshot("archive-refused")
        assert buttons == {IDOK}
        assert "не будет установлен" in box.message
        assert "«Да»" not in box.message  # no question is asked
        box.click(IDOK)
    else:
        assert buttons == {IDYES, IDNO}
        box.click(IDNO)
    wait_page(sheet, 219, timeout=120)
    sheet.click(FINISH)
    assert proc.wait(60) == 0
    assert (wine.unixpath(ROOT) / "bin" / "tool").exists() == (exe == KEYLESS)
