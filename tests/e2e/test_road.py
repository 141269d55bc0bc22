"""The complete interactive road of a network install, page by page: splash,
source, root, local directory, connection, mirror, chooser (one Base package
taken out, one extra package put in), progress and shortcuts; the choices
made in the chooser are exactly what is downloaded and installed. And the
standard (express) install with two of its six boxes checked."""

import harness
import services
from harness import wait_page, wait_until
from packages import Package
from test_chooser import ListView, set_view

BACK, NEXT, FINISH, CANCEL = 0x3023, 0x3024, 0x3025, 2
USER_URL, ADD_URL = 554, 555
ROOT = r"C:\kartova"
CACHE = r"C:\kcache"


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


def road_to_the_chooser(wine, workdir, site, screenshots=True):
    """Starts an advanced network install and takes it page by page to the
    chooser; the running setup and its sheet."""
    def screenshot(label):
        if screenshots:
            wine.screenshot(label)

    # A saved legacy site is neither offered nor chosen: the mirror page waits.
    (workdir / "last-mirror").write_bytes(b"ftp://ftp.kartova.org/pub/kartova\n")
    proc = wine.start_setup(["-R", ROOT])
    sheet = wine.helper.wait_window(cls="#32770", has_control=585, timeout=30)
    screenshot("splash")
    sheet.check(586)  # the advanced install
    for page in (202, 201, 209):
        sheet.click(NEXT)
        wait_page(sheet, page)
        screenshot(f"page-{page}")
    sheet.set_text(540, CACHE)
    sheet.click(NEXT)
    wait_page(sheet, 205)
    sheet.check(512)  # direct connection
    screenshot("page-205")
    sheet.click(NEXT)
    wait_page(sheet, 204, timeout=30)  # after the mirror list
    sheet.set_text(USER_URL, site)
    sheet.click(ADD_URL)
    wait_until(lambda: sheet.control(NEXT).enabled, 10, what="a site chosen")
    screenshot("page-204")
    sheet.click(NEXT)
    wait_page(sheet, 213, timeout=60)  # after the catalogue
    return proc, sheet


def test_interactive_network_install_page_by_page(wine, workdir, tmp_path, http_server,
                                                  make_repo):
    make_repo(tmp_path / "www" / "dist", distribution())
    web = http_server(tmp_path / "www")
    proc, sheet = road_to_the_chooser(wine, workdir, web.url + "dist")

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


INS_ACTION, INS_PKG, INS_BL_PACKAGE = 536, 520, 549


def test_progress_page_shows_what_the_worker_reported_while_it_asks(wine, workdir, tmp_path,
                                                                    http_server, make_repo):
    """The install worker reports its texts and bars without waiting for the
    window thread; they are shown all the same while it waits for an answer
    (a digest that does not match), and the install goes on after it."""
    dist = distribution()
    dist[2] = Package("tool", category="Devel", files={"etc/tool.conf": "t\n"},
                      md5="0" * 32)
    make_repo(tmp_path / "www" / "dist", dist)
    web = http_server(tmp_path / "www")
    proc, sheet = road_to_the_chooser(wine, workdir, web.url + "dist", screenshots=False)
    v = ListView(sheet)
    v.click_text("Devel")
    v.click_cell("tool", "New")
    sheet.click(NEXT)
    box = wine.helper.wait_message_box(timeout=60)
    assert "MD5 failure for " in box.message and "tool-1.0-1.tar.bz2" in box.message
    wait_until(lambda: sheet.text(INS_ACTION).startswith("Checking MD5 for ")
               and "tool" in sheet.text(INS_ACTION), 10, what="the digest check's line")
    assert sheet.text(INS_BL_PACKAGE) == "Progress:"
    box.click(harness.IDYES)  # leave it out
    wait_page(sheet, 219, timeout=120)
    sheet.click(FINISH)
    assert proc.wait(60) == 0
    assert installed_names(wine) == ["base-a", "base-b"]
    assert not root(wine, "etc", "tool.conf").exists()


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


def test_interactive_run_that_leaves_a_package_out_ends_with_0(wine, workdir, tmp_path,
                                                               http_server, make_repo):
    """An archive that no site delivers: its user is told and goes on, and the
    run ends with 0 (an unattended one ends with 2, test_install.py)."""
    repo = make_repo(tmp_path / "www" / "dist", distribution())
    missing = repo.archive("base-b").rel
    web = http_server(tmp_path / "www", routes={f"/dist/{missing}": services.Response(404)})
    proc, sheet = road_to_the_chooser(wine, workdir, web.url + "dist", screenshots=False)
    sheet.click(NEXT)
    box = wine.helper.wait_message_box(timeout=60)
    assert "Загрузка не завершена" in box.message
    box.click(harness.IDNO)  # no retry: on to the install
    box.wait_gone()
    box = wine.helper.wait_message_box(timeout=60)
    assert "No such file" in box.message  # the install finds no copy of it
    box.click(harness.IDOK)
    wait_page(sheet, 219, timeout=120)
    sheet.click(FINISH)
    assert proc.wait(60) == 0
    assert installed_names(wine) == ["base-a"]
