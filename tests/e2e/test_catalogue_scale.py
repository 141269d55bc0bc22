"""Large catalogues through a real unattended install from the local package
directory (-q -a -L -n): 100,000 packages, and one line of 50 MB. The run
ends in time with a bounded log, and writes nothing outside the root and the
package directory."""

import hashlib
import time

import pytest

import packages
from test_malicious_inputs import CACHE, ROOT, files_outside, local_install, setup_log

HEADER = "setup-timestamp: 1700000000\nsetup-version: 2.579\n\n"


def entry(name, category="Misc", install=None, requires=None):
    """One package of a catalogue; an archive that is not in the package
    directory is never opened unless the package is chosen."""
    install = install or f"release/{name}/{name}-1.0-1.tar.bz2 1234 {'0' * 32}"
    extra = f"requires: {requires}\n" if requires else ""
    return (f'@ {name}\nsdesc: "package {name}"\ncategory: {category}\n{extra}'
            f"version: 1.0-1\ninstall: {install}\n\n")


def real_archive(cache, name):
    """A real archive of `name` in the package directory; its install line."""
    rel = f"release/{name}/{name}-1.0-1.tar.bz2"
    data = packages.make_tar(cache / rel, {f"usr/share/{name}/README": f"{name}\n"}).read_bytes()
    return f"{rel} {len(data)} {hashlib.md5(data).hexdigest()}"


def test_hundred_thousand_packages(wine, workdir):
    cache = wine.c(CACHE)
    count = 100_000
    # Base packages are chosen; the last one needs a package of another category.
    chosen = {7: None, 50_000: None, count - 1: "pkg000500"}
    needed = "pkg000500"
    parts = [HEADER]
    for number in range(count):
        name = f"pkg{number:06d}"
        if number in chosen:
            parts.append(entry(name, "Base", real_archive(cache, name), chosen[number]))
        elif name == needed:
            parts.append(entry(name, install=real_archive(cache, name)))
        else:
            parts.append(entry(name))
    (cache / "setup.ini").write_text("".join(parts))
    started = time.monotonic()
    run = local_install(wine, workdir, timeout=120)
    elapsed = time.monotonic() - started
    assert run.returncode == 0
    installed = (wine.unixpath(ROOT) / "etc/setup/installed.db").read_text().splitlines()
    names = sorted(line.split()[0] for line in installed[1:])
    assert names == sorted([f"pkg{n:06d}" for n in chosen] + [needed])
    for name in names:
        assert (wine.unixpath(ROOT) / f"usr/share/{name}/README").read_text() == f"{name}\n"
    assert len(setup_log(wine)) < 1 << 20
    assert files_outside(wine) == []
    print(f"100,000 packages: unattended install in {elapsed:.1f} s")
    assert elapsed < 60


LONG = 50 << 20
LONG_LINES = [
    # A description of 50 MB is valid: the package is installed.
    ("long-ldesc", b'ldesc: "' + b"d" * LONG + b'"', 0),
    # A quotation mark that is never closed: the rest is one long word.
    ("open-quote", b'ldesc: "' + b"q" * LONG, 1),
    ("junk-bytes", b"\x01" * LONG, 1),
]


@pytest.mark.parametrize("case,line,status", LONG_LINES, ids=[c[0] for c in LONG_LINES])
def test_a_line_of_fifty_megabytes(wine, workdir, case, line, status):
    cache = wine.c(CACHE)
    text = HEADER.encode() + entry("good", "Base", real_archive(cache, "good")).encode()
    (cache / "setup.ini").write_bytes(text.replace(b"\nversion:", b"\n" + line + b"\nversion:", 1))
    run = local_install(wine, workdir, timeout=120)
    assert run.returncode == status
    log = setup_log(wine)
    assert len(log) < 1 << 20
    assert (wine.unixpath(ROOT) / "usr/share/good/README").is_file() == (status == 0)
    if status:
        assert "Unattended setup failed: no usable setup.ini in the local package directory" in log
    assert files_outside(wine) == []
