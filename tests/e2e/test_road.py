"""The complete interactive road of a network install, page by page: splash,
source, root, local directory, connection, mirror, chooser (one Base package
taken out, one extra package put in), progress and shortcuts; the choices
made in the chooser are exactly what is downloaded and installed. And the
standard (express) install with two of its six boxes checked."""

import pytest

import harness
from harness import wait_until
from packages import Package
from test_chooser import ListView, set_view, wait_page

BACK, NEXT, FINISH, CANCEL = 0x3023, 0x3024, 0x3025, 2
USER_URL, ADD_URL = 554, 555
ROOT = r"C:\kartova"
CACHE = r"C:\kcache"
SRC = harness.TOP / "src"


def _defined(starter):
    return any(f"void {starter}(HWND owner) {{" in p.read_text(errors="replace")
               for p in SRC.rglob("*.cc"))


pytestmark = pytest.mark.skipif(
    not all(_defined(s) for s in ("start_catalogue_thread", "start_download_thread")),
    reason="needs the catalogue and download workers, not in this build yet")


def root(wine, *parts):
    return wine.unixpath(ROOT).joinpath(*parts)


def installed_names(wine):
    text = root(wine, "etc", "setup", "installed.db").read_text()
    return sorted(line.split()[0] for line in text.splitlines()[1:] if line.strip())


def fetched_archives(web):
    return sorted(r.path.rsplit("/", 1)[-1] for r in web.requests if "/release/" in r.path)


def distribution():
    return [
        Package("base-a", files={"etc/base-a.conf": "a\n"}),
        Package("base-b", files={"etc/base-b.conf": "b\n"}),
        Package("tool", category="Devel", files={"etc/tool.conf": "t\n"}),
        Package("other", category="Devel"),
    ]


def shortcuts(wine):
    menu = wine.c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs")
    return [wine.c("users", "Public", "Desktop", "Kartova.lnk"),
            menu / "Kartova" / "Kartova" / "Kartova Shell.lnk"]


def test_interactive_network_install_page_by_page(wine, workdir, tmp_path, http_server,
                                                  make_repo):
    make_repo(tmp_path / "www" / "dist", distribution())
    web = http_server(tmp_path / "www")
    site = web.url + "dist"
    # A saved legacy site is neither offered nor chosen: the mirror page waits.
    (workdir / "last-mirror").write_bytes(b"ftp://ftp.kartova.org/pub/kartova\n")
    proc = wine.start_setup(["-R", ROOT])
    sheet = wine.helper.wait_window(cls="#32770", has_control=585, timeout=30)
    wine.screenshot("splash")
    sheet.check(586)  # the advanced install
    for page in (202, 201, 209):
        sheet.click(NEXT)
        wait_page(sheet, page)
        wine.screenshot(f"page-{page}")
    sheet.set_text(540, CACHE)
    sheet.click(NEXT)
    wait_page(sheet, 205)
    sheet.check(512)  # direct connection
    wine.screenshot("page-205")
    sheet.click(NEXT)
    wait_page(sheet, 204, timeout=30)  # after the mirror list
    sheet.set_text(USER_URL, site)
    sheet.click(ADD_URL)
    wait_until(lambda: sheet.control(NEXT).enabled, 10, what="a site chosen")
    wine.screenshot("page-204")
    sheet.click(NEXT)
    wait_page(sheet, 213, timeout=60)  # after the catalogue

    v = ListView(sheet)
    v.click_text("Base")
    assert v.cell("base-a", "New") == "1.0-1" and v.cell("base-b", "New") == "1.0-1"
    v.click_cell("base-b", "New")
    assert v.cell("base-b", "New") == "Skip"
    v.click_text("Devel")
    v.click_cell("tool", "New")
    assert v.cell("tool", "New") == "1.0-1" and v.cell("other", "New") == "Skip"
    wine.screenshot("page-213")
    sheet.click(NEXT)
    wait_page(sheet, 216)
    wine.screenshot("page-216")
    wait_page(sheet, 219, timeout=120)
    wine.screenshot("page-219")
    sheet.click(FINISH)
    assert proc.wait(60) == 0

    assert installed_names(wine) == ["base-a", "tool"]
    assert fetched_archives(web) == ["base-a-1.0-1.tar.bz2", "tool-1.0-1.tar.bz2"]
    assert root(wine, "etc", "tool.conf").is_file()
    assert not root(wine, "etc", "base-b.conf").exists()
    assert root(wine, "Kartova.bat").is_file()
    for link in shortcuts(wine):
        assert link.is_file() and b"Kartova.bat" in link.read_bytes()


EXPRESS_BOXES = {"gcc": 600, "gdb": 606, "make": 602, "perl": 603, "python": 604, "vim": 605}


def test_express_install_with_two_boxes(wine, workdir, tmp_path, http_server, make_repo):
    dist = [Package("base-a")] + [Package(name, category="Devel") for name in EXPRESS_BOXES]
    make_repo(tmp_path / "www" / "dist", dist)
    web = http_server(tmp_path / "www")
    proc = wine.start_setup(["-R", ROOT, "-l", CACHE, "-s", web.url + "dist"])
    sheet = wine.helper.wait_window(cls="#32770", has_control=585, timeout=30)
    assert sheet.control(585).checked == 1  # the standard install
    sheet.click(NEXT)
    # Source, root, local directory, connection and mirror pass by themselves.
    wait_page(sheet, 222, timeout=60)
    wine.screenshot("express")
    for name in ("gdb", "vim"):
        sheet.check(EXPRESS_BOXES[name], 1)
    sheet.click(NEXT)
    wait_page(sheet, 219, timeout=120)
    sheet.click(FINISH)
    assert proc.wait(60) == 0
    names = installed_names(wine)
    assert "gdb" in names and "vim" in names
    assert not {"gcc", "make", "perl", "python"} & set(names)
    for link in shortcuts(wine):
        assert link.is_file()


def test_download_only_chooser(wine, workdir, tmp_path, http_server, make_repo):
    make_repo(tmp_path / "www" / "dist", [Package("extra", category="Devel")])
    web = http_server(tmp_path / "www")
    (workdir / "last-mirror").write_bytes(b"ftp://ftp.kartova.org/pub/kartova\n")
    proc = wine.start_setup(["-a", "-D", "-R", ROOT, "-l", CACHE])
    sheet = wine.helper.wait_window(cls="#32770", has_control=585, timeout=30)
    for page in (202, 209, 205, 204):
        sheet.click(NEXT)
        wait_page(sheet, page, timeout=30)
    sheet.set_text(USER_URL, web.url + "dist")
    sheet.click(ADD_URL)
    wait_until(lambda: sheet.control(NEXT).enabled, 10, what="a site chosen")
    sheet.click(NEXT)
    wait_page(sheet, 213, timeout=60)
    assert sheet.text(546) == "Select packages to download "
    v = set_view(sheet, "Partial")  # nothing is picked
    assert [t for _, _, t in v.d.texts] == ["Nothing to Download"]
    # Back goes to the mirror page (for every source but the local
    # directory), which passes itself with a site chosen: the catalogue again.
    def catalogue_fetches():
        return len([r for r in web.requests if r.path.startswith("/dist/setup.ini")])
    fetches = catalogue_fetches()
    sheet.click(BACK)
    wait_until(lambda: catalogue_fetches() > fetches, 30, what="the catalogue fetched again")
    wait_page(sheet, 213, timeout=60)
    sheet.click(CANCEL)
    assert proc.wait(30) == 0
