"""A real unattended install of a small demo distribution.

The archives and the catalogue are made here from the table below with GNU
tar (nothing binary is kept in the repository), served over HTTP on
127.0.0.1, and installed by build/setup.exe under Wine into a fresh prefix
(build/demo/prefix) on a private X display. Then the installed tree, the
installed-package database and the end of the log are printed."""

import gzip
import http.server
import shutil
import subprocess
import sys
import threading
from pathlib import Path

TOP = Path(__file__).resolve().parents[1]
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


def main():
    work = harness.BUILD / "demo"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    repo = packages.make_repo(work / "mirror" / "kartova", DISTRIBUTION, compressed_ini=True)
    print(f"Demo distribution made in {repo.directory}:")
    print(tree(repo.directory))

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
    log = root / "var" / "log" / "setup.log"
    if log.is_file():
        print(f"\nLast lines of {ROOT}\\var\\log\\setup.log:")
        print("\n".join(harness.read_ansi(log).splitlines()[-25:]))


if __name__ == "__main__":
    sys.exit(main())
