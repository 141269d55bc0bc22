"""Screenshots of the main pages for the README, from a real interactive
network install under Wine: splash, root, mirror, chooser (Category view, and
Full view with a search typed), progress and shortcuts. Run by scripts/screenshots, which passes the
output directory in KARTOVA_SCREENSHOTS; not part of the test suite."""

import http.server
import os
import re
import shutil
import subprocess
import threading
import time
from pathlib import Path

import harness
from harness import wait_page, wait_until
from packages import Package
from test_chooser import ListView
from test_road import CACHE, NEXT, FINISH, ROOT, USER_URL, ADD_URL

OUT = Path(os.environ.get("KARTOVA_SCREENSHOTS", harness.TOP / "docs"))


def shot(wine, sheet, name):
    """The wizard's window alone, from the display."""
    left, top, right, bottom = sheet.rect()
    path = OUT / f"{name}.png"
    subprocess.run(["import", "-display", wine.display.name, "-window", "root", "-crop",
                    f"{right - left}x{bottom - top}+{left}+{top}", "+repage", str(path)],
                   check=True, timeout=30)


class SlowServer:
    """Serves a directory over HTTP/1.0, sending the files whose paths are in
    `slow` in small timed blocks so that a download stays on the progress
    page for a while."""

    def __init__(self, directory, slow):
        class Handler(http.server.SimpleHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def __init__(self, *a, **kw):
                super().__init__(*a, directory=str(directory), **kw)

            def log_message(self, *args):
                pass

            def copyfile(self, source, target):
                if self.path not in slow:
                    return shutil.copyfileobj(source, target)
                while block := source.read(32768):
                    target.write(block)
                    target.flush()
                    time.sleep(0.1)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def download_shown(sheet):
    """Whether the page shows the download under way: its rate, and the big
    archives each a good part in."""
    fetches = re.findall(r": (\d+) %", sheet.text(701))
    return ("КБ/с" in sheet.text(700) and len(fetches) == 3
            and all(int(p) >= 20 for p in fetches))


def distribution():
    big = os.urandom(2_000_000)
    return [
        Package("base-files", sdesc="Basic directory layout and files"),
        Package("bash", sdesc="The GNU Bourne Again shell", files={"bin/bash.exe": big}),
        Package("coreutils", sdesc="GNU core file, shell and text utilities"),
        Package("gcc", category="Devel", sdesc="GNU compiler collection",
                files={"bin/gcc.exe": os.urandom(1_500_000)}),
        Package("make", category="Devel", sdesc="The GNU version of the make utility"),
        Package("vim", category="Editors", sdesc="Vi IMproved - enhanced vi editor",
                files={"bin/vim.exe": os.urandom(1_000_000)}),
        Package("openssh", category="Net", sdesc="The OpenSSH server and client programs"),
        Package("wget", category="Web", sdesc="Utility to retrieve files from the WWW"),
    ]


def test_screenshots(wine, workdir, tmp_path, make_repo):
    OUT.mkdir(parents=True, exist_ok=True)
    make_repo(tmp_path / "www" / "kartova", distribution())
    # The big archives come slowly, so that the progress page can be seen.
    web = SlowServer(tmp_path / "www", {f"/kartova/release/{n}/{n}-1.0-1.tar.bz2"
                                        for n in ("bash", "gcc", "vim")})
    try:
        run_wizard(wine, workdir, web)
    finally:
        web.stop()


def run_wizard(wine, workdir, web):
    (workdir / "last-mirror").write_bytes(b"ftp://ftp.kartova.org/pub/kartova\n")
    proc = wine.start_setup(["-R", ROOT])
    sheet = wine.helper.wait_window(cls="#32770", has_control=585, timeout=30)
    sheet.check(586)
    shot(wine, sheet, "splash")
    for page in (202, 201):
        sheet.click(NEXT)
        wait_page(sheet, page)
    shot(wine, sheet, "root")
    sheet.click(NEXT)
    wait_page(sheet, 209)
    sheet.set_text(540, CACHE)
    sheet.click(NEXT)
    wait_page(sheet, 205)
    sheet.check(512)
    sheet.click(NEXT)
    wait_page(sheet, 204, timeout=30)
    sheet.set_text(USER_URL, web.url + "kartova")
    sheet.click(ADD_URL)
    wait_until(lambda: sheet.control(NEXT).enabled, 10, what="a site chosen")
    shot(wine, sheet, "mirror")
    sheet.click(NEXT)
    wait_page(sheet, 213, timeout=60)
    v = ListView(sheet)
    v.click_text("Devel")
    v.click_cell("gcc", "Новая")
    v.click_text("Editors")
    v.click_cell("vim", "Новая")
    shot(wine, sheet, "chooser")
    sheet.click(531)  # the Full view
    wait_until(lambda: sheet.text(547) == "Все пакеты", 10, what="Full view")
    sheet.mouse(650, 4, 4)  # the search field
    wait_until(lambda: sheet.focus() == 650, 10, what="focus in the search field")
    sheet.key("s")
    wait_until(lambda: sheet.text(650) == "s", 10, what="a search typed")
    v.redraw()
    shot(wine, sheet, "chooser-full")
    sheet.click(NEXT)
    wait_page(sheet, 230)
    shot(wine, sheet, "summary")
    sheet.click(NEXT)
    wait_page(sheet, 216)
    wait_until(lambda: download_shown(sheet), 30, what="the big archives partly downloaded")
    shot(wine, sheet, "progress")
    wait_page(sheet, 219, timeout=120)
    shot(wine, sheet, "shortcuts")
    sheet.click(FINISH)
    assert proc.wait(60) == 0
