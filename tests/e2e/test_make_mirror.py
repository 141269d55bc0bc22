"""A mirror made by scripts/make-mirror, installed unattended by setup.exe:
the catalogue it writes is read as meant (versions, trust, requirements,
sizes and digests), with and without SHA-256 digests and a signature beside
it, which a keyless build does not fetch."""

import subprocess

import pytest

import harness
import packages

MAKE_MIRROR = harness.TOP / "scripts" / "make-mirror"
ROOT = r"C:\kartova"
CACHE = r"C:\kcache"

ARCHIVES = {
    "release/base-files/base-files-1.9-1.tar.bz2": {"etc/base.conf": "base 1.9\n"},
    "release/base-files/base-files-1.10-1.tar.bz2": {"etc/base.conf": "base 1.10\n"},
    "release/base-files/base-files-1.10-1-src.tar.bz2": {"src/base.c": "source\n"},
    "release/zeta/zeta-2.0-1.tar.gz": {"usr/lib/libzeta.a": "zeta\n"},
    "release/manual/manual-1.0-1.tar": {"usr/share/doc/manual.txt": "manual\n"},
}
DESCRIPTIONS = {
    "base-files": "sdesc: Базовые файлы\ncategory: Base\nrequires: zeta\n",
    "zeta": "sdesc: A library\nldesc: The library\n  that base-files needs.\ncategory: Libs\n",
    "manual": "sdesc: The manual\ncategory: Doc\n",
}


@pytest.mark.parametrize("extra", [[], ["--no-sha256", "--sign", "KEY"]],
                         ids=["sha256", "md5-only-signed"])
def test_make_mirror_output_installs(wine, workdir, tmp_path, http_server, extra):
    mirror = tmp_path / "mirror"
    for rel, files in ARCHIVES.items():
        compression = {"bz2": "bz2", ".gz": "gz"}.get(rel[-3:], "")
        packages.make_tar(mirror / rel, files, compression)
    for name, text in DESCRIPTIONS.items():
        (mirror / "release" / name / f"{name}.pkg").write_text(text)
    if "KEY" in extra:
        subprocess.run([MAKE_MIRROR, "--new-key", tmp_path / "key"], check=True,
                       capture_output=True)
        extra = [str(tmp_path / "key" / "catalogue-key.pem") if a == "KEY" else a for a in extra]
    subprocess.run([MAKE_MIRROR, "--timestamp", "1700000000", *extra, mirror], check=True)
    web = http_server(mirror)

    run = wine.run_setup(["-q", "-a", "-R", ROOT, "-l", CACHE, "-s", web.url], cwd=workdir,
                         timeout=180)
    log = harness.read_ansi(wine.unixpath(ROOT) / "var" / "log" / "setup.log.full")
    assert run.returncode == 0, log[-3000:]
    assert "Parse Errors" not in log
    root = wine.unixpath(ROOT)
    # The newest version by version order (1.10 after 1.9) and what it requires.
    assert (root / "etc" / "setup" / "installed.db").read_text() == (
        "INSTALLED.DB 2\nbase-files base-files-1.10-1.tar.bz2 0\nzeta zeta-2.0-1.tar.bz2 0\n")
    assert (root / "etc" / "base.conf").read_text() == "base 1.10\n"
    assert (root / "lib" / "libzeta.a").read_text() == "zeta\n"
    assert not (root / "usr" / "share" / "doc" / "manual.txt").exists()
    # Both installed archives checked by each digest the catalogue gives.
    assert log.count("MD5 verified OK: ") == 2
    assert log.count("SHA-256 verified OK: ") == (0 if "--no-sha256" in extra else 2)
    assert "/setup.ini.sig" not in web.paths()
    copies = list(wine.unixpath(CACHE).glob("*/setup.ini"))
    assert [c.read_bytes() for c in copies] == [(mirror / "setup.ini").read_bytes()]
