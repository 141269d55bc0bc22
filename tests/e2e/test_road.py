"""The complete interactive road of a network install, page by page: splash,
source, root, local directory, connection, mirror, chooser (one Base package
taken out, one extra package put in), progress and shortcuts; the choices
made in the chooser are exactly what is downloaded and installed. And the
standard (express) install with two of its six boxes checked."""

import harness
import services
from harness import current_page, wait_page, wait_until
from packages import Package
from test_chooser import ListView, set_view

BACK, NEXT, FINISH, CANCEL = 0x3023, 0x3024, 0x3025, 2
URL_LIST, USER_URL, ADD_URL = 507, 554, 555
LB_SETSEL, WM_COMMAND, LBN_SELCHANGE = 0x0185, 0x0111, 1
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


def road_to_the_chooser(wine, workdir, site, screenshots=True, more_sites=()):
    """Starts an advanced network install and takes it page by page to the
    chooser, with `site` (and `more_sites`) added and chosen on the mirror
    page; the running setup and its sheet."""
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
    for count, added in enumerate((site, *more_sites), 2):
        sheet.set_text(USER_URL, added)
        sheet.click(ADD_URL)
        wait_until(lambda: len(sheet.items(URL_LIST)) == count, 10, what=f"{added} added")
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
    assert v.cell("base-a", "Новая") == "1.0-1" and v.cell("base-b", "Новая") == "1.0-1"
    v.click_cell("base-b", "Новая")
    assert v.cell("base-b", "Новая") == "Пропустить"
    v.click_text("Devel")
    v.click_cell("tool", "Новая")
    assert v.cell("tool", "Новая") == "1.0-1" and v.cell("other", "Новая") == "Пропустить"
    wine.screenshot("page-213")
    sheet.click(NEXT)
    wait_page(sheet, 230)
    wine.screenshot("page-230")
    assert sheet.text(710) == "Будут установлены (2):\r\n    base-a 1.0-1\r\n    tool 1.0-1"
    sheet.click(NEXT)
    # Two small archives: the progress page may be over before it is seen.
    wait_until(lambda: current_page(sheet) in (216, 219), 30, what="the progress page")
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
    # The site added on the mirror page is kept for the next runs, with the other settings.
    assert root(wine, "etc", "setup", "last-added-sites").read_text() == web.url + "dist\n"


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
    v.click_cell("tool", "Новая")
    harness.next_past_summary(sheet)
    box = wine.helper.wait_message_box(timeout=60)
    assert "Архив пакета tool 1.0-1 повреждён." in box.message, box.message
    assert "не совпала контрольная сумма MD5" in box.message, box.message
    wait_until(lambda: sheet.text(INS_ACTION).startswith("Проверка MD5: ")
               and "tool" in sheet.text(INS_ACTION), 10, what="the digest check's line")
    assert sheet.text(INS_BL_PACKAGE) == "Ход:"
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
    harness.next_past_summary(sheet)
    wait_page(sheet, 219, timeout=120)
    # Back and Next again: what is installed now is not installed again.
    installs = len([r for r in web.requests if "/release/" in r.path])
    sheet.click(BACK)
    wait_page(sheet, 222)
    assert sheet.control(EXPRESS_BOXES["gdb"]).checked == 1
    sheet.click(NEXT)
    wait_page(sheet, 230)
    assert sheet.text(710) == "Ничего не будет изменено."
    sheet.click(NEXT)
    wait_page(sheet, 219, timeout=120)
    assert sheet.text(583) == "Установка не нужна"
    assert len([r for r in web.requests if "/release/" in r.path]) == installs
    sheet.click(FINISH)
    assert proc.wait(60) == 0
    names = installed_names(wine)
    assert "gdb" in names and "vim" in names
    assert not {"gcc", "make", "perl", "python"} & set(names)
    for link in shortcuts(wine):
        assert link.is_file()


def express_install_with_no_box(wine, workdir, web):
    """A standard install on a fresh root, Next on the express page with no
    box checked; the shortcut page's status text, the visible shortcut boxes,
    after Finish."""
    proc = wine.start_setup(["-R", ROOT, "-l", CACHE, "-s", web.url + "dist"])
    sheet = wine.helper.wait_window(cls="#32770", has_control=585, timeout=30)
    sheet.click(NEXT)
    wait_page(sheet, 222, timeout=60)
    assert not any(sheet.control(box).checked == 1 for box in EXPRESS_BOXES.values())
    harness.next_past_summary(sheet)
    wait_page(sheet, 219, timeout=120)
    status = sheet.text(583)
    boxes = [box for box in (537, 538) if sheet.control(box).visible]
    sheet.click(FINISH)
    assert proc.wait(60) == 0
    return status, boxes


def test_express_install_on_a_fresh_root_installs_the_base(wine, workdir, tmp_path, http_server,
                                                             make_repo):
    # The chooser's first choices: the Base packages, and what they require.
    dist = [Package("base-a", requires=["lib-a"]), Package("base-b"),
            Package("lib-a", category="Libs"), Package("extra", category="Devel")]
    dist += [Package(name, category="Devel") for name in EXPRESS_BOXES]
    make_repo(tmp_path / "www" / "dist", dist)
    web = http_server(tmp_path / "www")
    status, boxes = express_install_with_no_box(wine, workdir, web)
    assert installed_names(wine) == ["base-a", "base-b", "lib-a"]
    assert fetched_archives(web) == ["base-a-1.0-1.tar.bz2", "base-b-1.0-1.tar.bz2",
                                     "lib-a-1.0-1.tar.bz2"]
    assert status == "Установка завершена"
    assert boxes == [537, 538]
    assert root(wine, "Kartova.bat").is_file()
    for link in shortcuts(wine):
        assert link.is_file()


def test_express_install_that_installs_nothing_makes_no_launcher(wine, workdir, tmp_path,
                                                                 http_server, make_repo):
    # No Base package and no box checked: nothing to install.
    make_repo(tmp_path / "www" / "dist",
              [Package(name, category="Devel") for name in EXPRESS_BOXES])
    web = http_server(tmp_path / "www")
    status, boxes = express_install_with_no_box(wine, workdir, web)
    assert status == "Установка не нужна"
    assert not root(wine, "etc", "setup", "installed.db").exists() or installed_names(wine) == []
    assert not root(wine, "Kartova.bat").exists()
    assert not root(wine, "Kartova.ico").exists()
    assert not any(link.exists() for link in shortcuts(wine))
    assert boxes == []  # none offered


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
    assert sheet.text(546) == "Выберите пакеты для загрузки"
    v = set_view(sheet, "Изменяемые")  # nothing is picked
    assert [t for _, _, t in v.d.texts] == ["Нечего загружать"]
    # Back goes to the mirror page (for every source but the local
    # directory), which waits; its Next fetches the catalogue again.
    fetches = catalogue_fetches(web)
    sheet.click(BACK)
    wait_page(sheet, 204)
    wait_until(lambda: sheet.control(NEXT).enabled, 10, what="a site still chosen")
    assert catalogue_fetches(web) == fetches
    sheet.click(NEXT)
    wait_page(sheet, 213, timeout=60)
    assert catalogue_fetches(web) > fetches
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


def catalogue_fetches(web):
    # Each read asks for the compressed catalogue first.
    return len([r for r in web.requests if r.path == "/dist/setup.ini.bz2"])


def test_back_from_the_chooser_reaches_the_earlier_pages(wine, workdir, tmp_path, http_server,
                                                         make_repo):
    make_repo(tmp_path / "www" / "dist", distribution())
    web = http_server(tmp_path / "www")
    proc, sheet = road_to_the_chooser(wine, workdir, web.url + "dist", screenshots=False)
    fetches = catalogue_fetches(web)
    # Each page the user goes back to waits for input, the mirror page too
    # although a site is chosen.
    for page in (204, 205, 209, 201, 202):
        sheet.click(BACK)
        wait_page(sheet, page)
        wait_until(lambda: sheet.control(BACK).enabled, 10, what=f"Back enabled on {page}")
        if page == 204:
            wine.screenshot("mirror-page-after-back")
    assert catalogue_fetches(web) == fetches
    # Forward again the mirror page passes itself as on the first visit.
    for page in (201, 209, 205):
        sheet.click(NEXT)
        wait_page(sheet, page)
    sheet.click(NEXT)
    wait_page(sheet, 213, timeout=60)
    assert catalogue_fetches(web) == fetches + 1
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


def local_install_to_the_chooser(wine, dist, root_page=None):
    """An advanced install from the local directory C:\\pkgs holding `dist`,
    clicked on to the chooser; `root_page(sheet)` acts on the root page."""
    import packages
    packages.make_repo(wine.c("pkgs"), dist)
    proc = wine.start_setup(["-a", "-L", "-R", ROOT, "-l", r"C:\pkgs"])
    sheet = wine.helper.wait_window(cls="#32770", has_control=585, timeout=30)
    for page in (202, 201):
        sheet.click(NEXT)
        wait_page(sheet, page)
    if root_page:
        root_page(sheet)
    for page in (209, 213):
        sheet.click(NEXT)
        wait_page(sheet, page, timeout=30)
    return proc, sheet


def finish_install(proc, sheet):
    harness.next_past_summary(sheet)
    wait_page(sheet, 219, timeout=120)
    sheet.click(FINISH)
    assert proc.wait(60) == 0


def test_install_for_the_current_user(wine, workdir):
    def just_me(sheet):
        sheet.click(526)  # "Текущего пользователя"
        wait_until(lambda: (sheet.control(525).checked, sheet.control(526).checked) == (0, 1),
                   10, what="only the current user's button checked")
        wine.screenshot("root-just-me")

    proc, sheet = local_install_to_the_chooser(
        wine, [Package("base-a", files={"etc/base-a.conf": "a\n"})], just_me)
    finish_install(proc, sheet)
    assert installed_names(wine) == ["base-a"]
    log = harness.read_ansi(root(wine, "var", "log", "setup.log"))
    assert f"root: {ROOT} binary user" in log

    # The mounts are the user's; nothing system-wide.
    mounts = wine.reg_export(r"HKCU\Software\Tavisk\Kartova\mounts v2")
    key = harness.full_key(r"HKCU\Software\Tavisk\Kartova\mounts v2")
    assert mounts and mounts[key + "\\/"]["native"] == ROOT
    system = wine.reg_export(r"HKLM\Software\Tavisk\Kartova\mounts v2") or {}
    assert not any(name.endswith("\\/") for name in system), system

    # The shortcuts are in the user's own folders, not the all-users ones.
    found = sorted(str(p.relative_to(wine.c("users"))) for p in wine.c("users").rglob("*.lnk"))
    found += sorted(str(p) for p in wine.c("ProgramData").rglob("Kartova*.lnk"))
    user = [p for p in found if not p.startswith("Public") and "ProgramData" not in p]
    assert len(user) == 2 and len(found) == 2, found
    assert any(p.endswith("Desktop/Kartova.lnk") for p in user), found
    assert any(p.endswith("Start Menu/Programs/Kartova/Kartova/Kartova Shell.lnk")
               for p in user), found


def test_back_after_an_install_starts_from_what_is_installed(wine, workdir):
    proc, sheet = local_install_to_the_chooser(wine, distribution())
    v = ListView(sheet)
    v.click_text("Devel")
    v.click_cell("tool", "Новая")
    harness.next_past_summary(sheet)
    wait_page(sheet, 219, timeout=120)
    assert sheet.text(583) == "Установка завершена"
    conf = root(wine, "etc", "tool.conf")
    conf.write_text("edited\n")  # a reinstall would write it again

    sheet.click(BACK)
    wait_page(sheet, 213)
    assert sheet.control(558).checked == 1  # Keep
    v = ListView(sheet)
    v.click_text("Base")
    v.click_text("Devel")
    assert [v.cell(n, "Новая") for n in ("base-a", "base-b", "tool", "other")] == \
        ["Оставить", "Оставить", "Оставить", "Пропустить"]
    wine.screenshot("chooser-after-install")
    # Keep also takes back a reinstall asked for by a click.
    v.click_cell("tool", "Новая")
    assert v.cell("tool", "Новая") == "Переустановить"
    sheet.click(558)
    v = set_view(sheet, "Все пакеты")  # after the Keep click
    assert v.cell("tool", "Новая") == "Оставить"
    assert [t for _, _, t in set_view(sheet, "Изменяемые").d.texts] == ["Нечего устанавливать или обновлять"]

    harness.next_past_summary(sheet)
    wait_page(sheet, 219, timeout=120)
    assert sheet.text(583) == "Установка не нужна"
    sheet.click(FINISH)
    assert proc.wait(60) == 0
    assert installed_names(wine) == ["base-a", "base-b", "tool"]
    assert conf.read_text() == "edited\n"


def test_interactive_run_that_leaves_a_package_out_ends_with_0(wine, workdir, tmp_path,
                                                               http_server, make_repo):
    """An archive that no site delivers: its user is told and goes on, the
    install leaves its package out without another box, and the run ends
    with 0 (an unattended one ends with 2, test_install.py)."""
    repo = make_repo(tmp_path / "www" / "dist", distribution())
    missing = repo.archive("base-b").rel
    web = http_server(tmp_path / "www", routes={f"/dist/{missing}": services.Response(404)})
    proc, sheet = road_to_the_chooser(wine, workdir, web.url + "dist", screenshots=False)
    harness.next_past_summary(sheet)
    box = wine.helper.wait_message_box(timeout=60)
    assert "Загрузка не завершена" in box.message
    box.click(harness.IDNO)  # no retry: on to the install
    box.wait_gone()
    wait_page(sheet, 219, timeout=120)
    assert wine.helper.find_window(cls="#32770", has_control=0xFFFF) is None
    assert sheet.text(583).startswith("Установка не завершена")
    # The last page names the package left out and why.
    assert sheet.text(715) == "Установлено: 1, обновлено: 0, удалено: 0, с ошибками: 1."
    failures = sheet.text(716).split("\r\n")
    assert failures[0] == "Не удалось:" and len(failures) == 2, failures
    # In the pages' language: the site tried and what it answered.
    assert failures[1] == (f"base-b: сайт {web.url}dist: на сервере нет такого файла "
                           "(ответ «404 Not Found»)"), failures
    sheet.click(FINISH)
    assert proc.wait(60) == 0
    assert installed_names(wine) == ["base-a"]
    log = harness.read_ansi(root(wine, "var", "log", "setup.log"))
    assert f"Left out base-b 1.0-1: its archive {missing} is not in the package directory" in log
    assert "Невозможно открыть  для чтения" not in log


def test_a_site_deselected_after_back_gets_no_archive_request(wine, workdir, tmp_path,
                                                              http_server, make_repo):
    """Both sites chosen, then Back from the chooser and only the second kept:
    its catalogue is read again and every archive comes from it alone,
    though the first site's catalogue of this run named them too."""
    make_repo(tmp_path / "www" / "dist", distribution())
    first, second = http_server(tmp_path / "www"), http_server(tmp_path / "www")
    proc, sheet = road_to_the_chooser(wine, workdir, first.url + "dist", screenshots=False,
                                      more_sites=[second.url + "dist"])
    assert fetched_archives(first) == fetched_archives(second) == []
    sheet.click(BACK)
    wait_page(sheet, 204)
    items = sheet.items(URL_LIST)
    assert [selected for _, selected in items] == [False, True, True], items
    sheet.post(URL_LIST, LB_SETSEL, 0, 1)  # the first added site: deselected
    sheet.post(URL_LIST, WM_COMMAND, (LBN_SELCHANGE << 16) | URL_LIST, 0, to_parent=True)
    wait_until(lambda: [s for _, s in sheet.items(URL_LIST)] == [False, False, True], 10,
               what="the first site deselected")
    sheet.click(NEXT)
    wait_page(sheet, 213, timeout=60)  # the second site's catalogue read again
    harness.next_past_summary(sheet)
    wait_page(sheet, 219, timeout=120)
    assert sheet.text(583) == "Установка завершена"
    sheet.click(FINISH)
    assert proc.wait(60) == 0
    assert installed_names(wine) == ["base-a", "base-b"]
    assert fetched_archives(first) == [], [r.path for r in first.requests]
    assert len(fetched_archives(second)) == 2, [r.path for r in second.requests]


def test_download_only_run_summary_and_last_page(wine, workdir, tmp_path, http_server, make_repo):
    make_repo(tmp_path / "www" / "dist", [Package("base-a"), Package("base-b")])
    web = http_server(tmp_path / "www")
    proc = wine.start_setup(["-a", "-D", "-R", ROOT, "-l", CACHE, "-s", web.url + "dist"])
    sheet = wine.helper.wait_window(cls="#32770", has_control=585, timeout=30)
    for page in (202, 209, 205, 213):
        sheet.click(NEXT)
        wait_page(sheet, page, timeout=60)
    sheet.click(NEXT)
    wait_page(sheet, 230)
    assert sheet.text(710) == "Будут загружены (2):\r\n    base-a 1.0-1\r\n    base-b 1.0-1"
    assert "корне" not in sheet.text(711)  # nothing goes into the root
    sheet.click(NEXT)
    wait_page(sheet, 219, timeout=120)
    wine.screenshot("download-only-end")
    assert sheet.text(552) == "Загрузка завершена"
    assert sheet.text(715) == "Загружено: 2, с ошибками: 0."
    sheet.click(FINISH)
    assert proc.wait(60) == 0
    assert fetched_archives(web) == ["base-a-1.0-1.tar.bz2", "base-b-1.0-1.tar.bz2"]
