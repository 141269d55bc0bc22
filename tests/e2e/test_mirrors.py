"""The mirror page and the dropped-site dialog: the saved choice, the option
"site", adding a site, the pass-through when a site is chosen, dialog 221
with each answer and the rewritten cache."""

import pytest

import harness
from harness import IDNO, IDYES, wait_page, wait_until

BACK, NEXT, CANCEL = 0x3023, 0x3024, 2
URL_LIST, USER_URL, ADD_URL = 507, 554, 555
DROP_MIRRORS, DROP_NOWARN = 579, 580
DROPPED_CAPTION = "Установка Kartova - Использовать старые зеркала?"
DEFAULT_SITE = "http://mirror.kartova.org/kartova"
ROOT = r"C:\kroot"



def to_connection_page(wine, args):
    """Starts an advanced (interactive) run and clicks on to the connection page."""
    return harness.to_connection_page(wine, ["-a", "-R", ROOT, *args])


def setting_text(wine, workdir, name):
    """A setting file as the run left it: in the root's /etc/setup, else the
    working directory."""
    for path in (wine.unixpath(ROOT) / "etc" / "setup" / name, workdir / name):
        if path.is_file():
            return path.read_bytes().decode("cp1251")
    return None


def full_log(proc, wine):
    for path in (wine.unixpath(ROOT) / "var" / "log" / "setup.log.full",
                 proc.cwd / "setup.log.full"):
        if path.is_file():
            return harness.read_ansi(path)
    raise AssertionError("no setup.log.full written")


def cancel(proc, sheet):
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


def test_page_waits_without_a_choice_and_an_added_site_is_selected(wine, workdir):
    # The only saved site is a legacy FTP site: it is neither offered nor chosen.
    (workdir / "last-mirror").write_bytes(b"ftp://ftp.kartova.org/pub/kartova\n")
    proc, sheet = to_connection_page(wine, [])
    sheet.click(NEXT)
    wait_page(sheet, 204)
    wine.screenshot("mirror-page")
    assert sheet.items(URL_LIST) == [(DEFAULT_SITE, False)]
    # The page posts its button states when it is shown: wait for them.
    wait_until(lambda: not sheet.control(NEXT).enabled, 10, what="Next disabled")

    sheet.set_text(USER_URL, "http://localhost:8080/k")
    sheet.click(ADD_URL)
    wait_until(lambda: len(sheet.items(URL_LIST)) == 2, 10, what="added site")
    assert sheet.items(URL_LIST) == [(DEFAULT_SITE, False), ("http://localhost:8080/k", True)]
    assert sheet.text(USER_URL) == ""
    wait_until(lambda: sheet.control(NEXT).enabled, 10, what="Next enabled")
    sheet.click(NEXT)
    wait_page(sheet, 216)
    assert setting_text(wine, workdir, "last-mirror") == "http://localhost:8080/k\n"
    cancel(proc, sheet)
    log = full_log(proc, wine)
    assert "Adding site: http://localhost:8080/k" in log
    assert "site: http://localhost:8080/k" in log
    assert "ftp://ftp.kartova.org" not in setting_text(wine, workdir, "mirrors-lst")


def add_site(sheet, url):
    count = len(sheet.items(URL_LIST))
    sheet.set_text(USER_URL, url)
    sheet.click(ADD_URL)
    wait_until(lambda: len(sheet.items(URL_LIST)) == count + 1, 10, what=f"{url} added")


ONE, TWO = "http://127.0.0.1:41150/one/", "http://127.0.0.1:41150/two/"


def test_added_sites_show_whole_and_come_back_next_run(wine, workdir):
    (workdir / "last-mirror").write_bytes(b"ftp://ftp.kartova.org/pub/kartova\n")  # page waits
    proc, sheet = to_connection_page(wine, [])
    sheet.click(NEXT)
    wait_page(sheet, 204)
    add_site(sheet, ONE)
    add_site(sheet, TWO)
    # Two sites on one host: told apart by their paths.
    assert sheet.items(URL_LIST) == [(DEFAULT_SITE, False), (ONE, True), (TWO, True)]
    wine.screenshot("mirror-page-added")
    cancel(proc, sheet)
    assert setting_text(wine, workdir, "last-added-sites") == ONE + "\n" + TWO + "\n"

    # Lines that are no site URL are passed over.
    path = next(p for p in (wine.unixpath(ROOT) / "etc" / "setup" / "last-added-sites",
                            workdir / "last-added-sites") if p.is_file())
    path.write_bytes(b"\x01\xff junk\r\nhttp://" + b"x" * 5000 + b"\n" + path.read_bytes() +
                     b"ftp://files.example.org/k")
    # Only a legacy site chosen, so that the next run waits on this page.
    (path.parent / "last-mirror").write_bytes(b"ftp://ftp.kartova.org/pub/kartova\n")
    proc, sheet = to_connection_page(wine, [])
    sheet.click(NEXT)
    wait_page(sheet, 204)
    # Offered again, not chosen.
    assert sheet.items(URL_LIST) == [("ftp://files.example.org/k", False), (DEFAULT_SITE, False),
                                     (ONE, False), (TWO, False)]
    cancel(proc, sheet)  # the file keeps them, the junk gone
    assert setting_text(wine, workdir, "last-added-sites") == (
        ONE + "\n" + TWO + "\nftp://files.example.org/k\n")


def test_page_passes_through_with_a_chosen_site(wine, workdir):
    proc, sheet = to_connection_page(wine, ["-s", "http://127.0.0.1:9/chosen"])
    sheet.click(NEXT)
    # Straight on from the mirror page to the catalogue step.
    wait_page(sheet, 216)
    cancel(proc, sheet)
    log = full_log(proc, wine)
    assert "site: http://127.0.0.1:9/chosen" in log
    assert "Loaded cached mirror list" not in log
    assert "Cached mirror list unavailable" in log
    cache = setting_text(wine, workdir, "mirrors-lst")
    assert cache == ("# Do not edit - see warning in http://www.kartova.org/mirrors.html\n"
                     f"{DEFAULT_SITE};Kartova;Russia;Moscow\n")


OLD = "http://127.0.0.1:9/old"
CACHE = (f"# Do not edit - see warning in http://www.kartova.org/mirrors.html\n"
         f"{DEFAULT_SITE};Kartova;Russia;Moscow\n"
         f"{OLD};Old mirror;Area;Place\n")


@pytest.mark.parametrize("answer", ["no", "yes", "yes-no-warning"])
def test_dropped_site_dialog(wine, workdir, answer):
    (workdir / "last-mirror").write_bytes(f"{OLD}\n".encode())
    (workdir / "mirrors-lst").write_bytes(CACHE.encode())
    proc, sheet = to_connection_page(wine, [])
    sheet.click(NEXT)
    dialog = wine.helper.wait_window(caption=DROPPED_CAPTION)
    wine.screenshot("dropped-dialog")
    assert dialog.text(DROP_MIRRORS) == OLD
    if answer == "yes-no-warning":
        dialog.check(DROP_NOWARN, 1)
    dialog.click(IDNO if answer == "no" else IDYES)
    dialog.wait_gone()
    head = CACHE.rsplit(OLD, 1)[0]
    if answer == "no":
        wait_page(sheet, 204)  # shown for input, the cache untouched
        assert setting_text(wine, workdir, "mirrors-lst") == CACHE
    else:
        wait_page(sheet, 216)
        expected = head
        if answer == "yes":
            expected += ("# Following mirrors re-added by setup.exe to warn again about "
                         f"dropped urls.\n{OLD};Old mirror;Area;Place\n")
        assert setting_text(wine, workdir, "mirrors-lst") == expected
    cancel(proc, sheet)
    log = full_log(proc, wine)
    assert f"Dropped selected mirror: {OLD}" in log
    assert ("Adding dropped mirrors to cache to warn again." in log) == (answer == "yes")
