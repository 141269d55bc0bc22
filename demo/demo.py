"""A real unattended install of a small demo distribution from a signed mirror.

    demo.py KEY        (KEY: the demo's private catalogue key, a PEM file)

The archives are made here from the table below with GNU tar (nothing binary
is kept in the repository), with a description file per package; the
mirror's catalogue (sizes, MD5 and SHA-256 digests) and its signature are
written by scripts/make-mirror, as a distributor publishes a mirror. It is
served over HTTP on 127.0.0.1 and installed by the keyed build's setup.exe
(BUILD_DIR, which trusts the demo key) under Wine into a fresh prefix
(BUILD_DIR/demo/prefix) on a private X display. Then the installed tree, the
installed-package database, the signature and digest checks and the end of
the log are printed."""

import gzip
import http.server
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

TOP = Path(__file__).resolve().parents[1]
MAKE_MIRROR = TOP / "scripts" / "make-mirror"
sys.path.insert(0, str(TOP / "tests" / "e2e"))

import harness  # noqa: E402
import packages  # noqa: E402
from packages import Package, Symlink  # noqa: E402

ROOT = r"C:\Kartova"
CACHE = r"C:\KartovaCache"


def bat(text):
    return text.replace("\n", "\r\n")


# The demo distribution: three Base packages, a library they need (not in
# Base, so it comes in as a requirement) and a documentation package that
# nobody asks for (not installed).
DISTRIBUTION = [
    Package("base-files", "1.2-1", requires=["kartova-runtime"], sdesc="Base files", files={
        "etc/motd": "Welcome to Kartova!\n",
        "etc/profile": "export PATH=/usr/bin:$PATH\n",
        "etc/postinstall/base-files.bat": bat(
            '@echo base-files configured>>"%KARTOVA_ROOT%\\var\\log\\postinstall.txt"\n'),
        "etc/preremove/base-files.bat": bat("@echo removing base-files\n"),
    }),
    Package("hello", "2.0-3", requires=["base-files"], sdesc="Greeting program", files={
        "usr/bin/hello.bat": bat("@echo Hello from Kartova\n"),
        "usr/bin/hi.bat": Symlink("hello.bat"),
        "usr/share/doc/hello/README": "hello: prints a greeting.\n",
    }),
    Package("terminal", "0.9-1", requires=["kartova-runtime"], sdesc="Terminal settings", files={
        "etc/ini/terminal.bat": bat("@set TERM=kartova\n"),
        "etc/postinstall/terminal.bat": bat(
            '@echo terminal configured>>"%KARTOVA_ROOT%\\var\\log\\postinstall.txt"\n'),
    }),
    Package("kartova-runtime", "3.1-1", category="Libs", sdesc="Runtime library", files={
        "usr/lib/libkartova.a": "runtime\n" * 40,
        "etc/postinstall/kartova-runtime.bat": bat(
            '@echo kartova-runtime configured>>"%KARTOVA_ROOT%\\var\\log\\postinstall.txt"\n'),
    }),
    Package("kartova-doc", "3.1-1", category="Doc", sdesc="Manuals", files={
        "usr/share/doc/kartova/manual.txt": "The manual.\n",
    }),
]


class Server:
    def __init__(self, directory):
        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **kw):
                super().__init__(*a, directory=str(directory), **kw)

            def log_message(self, fmt, *args):
                print("  http:", fmt % args)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def tree(path):
    lines = []
    for p in sorted(path.rglob("*")):
        rel = p.relative_to(path).as_posix()
        lines.append(f"  {rel}/" if p.is_dir() else f"  {rel} ({p.stat().st_size} bytes)")
    return "\n".join(lines)


def make_signed_mirror(directory, key):
    """The distribution's archives and descriptions, then make-mirror's
    catalogue and signature over them."""
    for p in DISTRIBUTION:
        folder = directory / "release" / p.name
        packages.make_tar(folder / f"{p.name}-{p.version}.tar.bz2", p.files)
        lines = [f"sdesc: {p.sdesc or p.name}", f"category: {p.category}"]
        if p.requires:
            lines.append("requires: " + " ".join(p.requires))
        (folder / f"{p.name}.pkg").write_text("\n".join(lines) + "\n")
    # Dated now: the demo build refuses a catalogue more than a week old.
    subprocess.run([str(MAKE_MIRROR), "--timestamp", str(int(time.time())), "--sign", str(key),
                    str(directory)], check=True)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    work = harness.BUILD / "demo"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    mirror = work / "mirror" / "kartova"
    make_signed_mirror(mirror, Path(sys.argv[1]))
    print(f"Demo distribution made and signed in {mirror}:")
    print(tree(mirror))
    print("\nIts catalogue's archive lines (path, size, MD5, SHA-256):")
    for line in (mirror / "setup.ini").read_text("cp1251").splitlines():
        if line.startswith("install:"):
            print("  " + line)

    display = harness.XDisplay()
    prefix = work / "prefix"
    try:
        harness.copy_prefix(harness.prepare_template(display.name), prefix)
        env = harness.wine_env(prefix, display.name)
        server = Server(work / "mirror")
        site = server.url + "kartova"
        args = ["-q", "-a", "-R", ROOT, "-l", CACHE, "-s", site]
        print(f"\nRunning: setup.exe {' '.join(args)}")
        try:
            run = harness.run_captured(["wine", str(harness.SETUP_EXE), *args], timeout=180,
                                       env=env, cwd=prefix / "drive_c")
        except subprocess.TimeoutExpired:
            shot = display.screenshot(work / "timeout.png")
            print(f"setup.exe did not finish within 180 s (it waits for input: see {shot})")
            return 1
        finally:
            server.stop()
        print(f"setup.exe exited with code {run.returncode}")
        report(prefix / "drive_c")
        return run.returncode
    finally:
        subprocess.run(["wineserver", "-k"], env=harness.wine_env(prefix), stderr=subprocess.DEVNULL)
        display.stop()


def report(drive_c):
    root = drive_c / "Kartova"
    if not root.is_dir():
        print("Nothing was installed.")
        return
    print(f"\nInstalled tree of {ROOT}:")
    print(tree(root))
    db = root / "etc" / "setup" / "installed.db"
    if db.is_file():
        print("\n/etc/setup/installed.db:")
        print(db.read_text(), end="")
        for lst in sorted((root / "etc" / "setup").glob("*.lst.gz")):
            names = gzip.decompress(lst.read_bytes()).decode().split()
            print(f"  {lst.name}: {len(names)} entries")
    done = root / "var" / "log" / "postinstall.txt"
    if done.is_file():
        print("\nPost-install scripts, in the order they ran:")
        print(harness.read_ansi(done), end="")
    links = sorted(p.relative_to(drive_c).as_posix() for p in drive_c.rglob("Kartova*.lnk"))
    print("\nShortcuts:", ", ".join(links) or "none")
    full = root / "var" / "log" / "setup.log.full"
    if full.is_file():
        lines = harness.read_ansi(full).splitlines()
        print("\nThe catalogue's signature:")
        # Log lines start with the date and the time.
        print("\n".join("  " + line.split(" ", 2)[-1] for line in lines
                        if "signature" in line and "Catalogue" in line) or "  not verified")
        for kind in ("MD5", "SHA-256"):
            count = sum(f"{kind} verified OK: " in line for line in lines)
            print(f"{kind} digests verified: {count} archives")
    log = root / "var" / "log" / "setup.log"
    if log.is_file():
        print(f"\nLast lines of {ROOT}\\var\\log\\setup.log:")
        print("\n".join(harness.read_ansi(log).splitlines()[-25:]))


if __name__ == "__main__":
    sys.exit(main())
