"""The first wizard pages: page order and Back/Next targets, the root,
local directory and connection pages, the anti-virus page with a real
service, resizing, and screenshots of every page reached."""

import shutil
import threading

import pytest

import harness
from harness import IDNO, IDOK, IDYES, PAGE_MARKERS, current_page, wait_page, wait_until

BACK, NEXT, FINISH, CANCEL = 0x3023, 0x3024, 0x3025, 2
IDABORT, IDRETRY, IDIGNORE = 3, 4, 5

# A control that only the page with that template shows.
SOURCE_BUTTON = {"download": 500, "netinst": 501, "localdir": 502}
AV_SERVICE = "AvSynMgr"



ROOT = r"C:\kroot"


def open_wizard(wine, args=("-a", "-R", ROOT)):
    proc = wine.start_setup(list(args))
    sheet = wine.helper.wait_window(cls="#32770", has_control=PAGE_MARKERS[200], timeout=30)
    return proc, sheet


def run_log(wine, proc, root=ROOT):
    """setup.log: once the local directory setting is saved it lives in the
    root's /var/log (the default root when the root page was never shown), or
    in the local directory for download-only runs."""
    candidates = [wine.unixpath(root) / "var" / "log" / "setup.log", proc.cwd / "setup.log"]
    candidates += sorted(wine.c().glob("*/var/log/setup.log"))
    for path in candidates:
        if path.is_file():
            return harness.read_ansi(path)
    raise AssertionError("no setup.log written")


def go(sheet, button, page):
    sheet.click(button)
    wait_page(sheet, page)


def button_enabled(sheet, button):
    return sheet.control(button).enabled


def cancel(proc, sheet):
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


def av_service_state(wine):
    out = wine.run(["sc", "query", AV_SERVICE]).stdout.decode("utf-8", "replace")
    return "RUNNING" if "RUNNING" in out else "STOPPED" if "STOPPED" in out else out


def install_av_service(wine):
    shutil.copy(harness.BUILD / "tests" / "avservice.exe", wine.c("avservice.exe"))
    wine.run(["sc", "create", AV_SERVICE, "binpath=", r"C:\avservice.exe"], check=True)
    wine.run(["sc", "start", AV_SERVICE], check=True)
    wait_until(lambda: av_service_state(wine) == "RUNNING", 15, what="test service running")


@pytest.mark.parametrize("source", ["netinst", "download", "localdir"])
def test_page_order_and_back_targets(wine, workdir, source):
    proc, sheet = open_wizard(wine)
    # The page sets its buttons once it is shown: wait for that.
    wait_until(lambda: not button_enabled(sheet, BACK), 10, what="Back disabled on the first page")
    wine.screenshot("splash")
    go(sheet, NEXT, 202)
    # A first run (nothing saved, no option) starts with the network install.
    assert [k for k, id in SOURCE_BUTTON.items() if sheet.control(id).checked == 1] == ["netinst"]
    sheet.check(SOURCE_BUTTON[source])
    wine.screenshot("source")
    if source == "download":
        go(sheet, NEXT, 209)  # the root page is passed over
    else:
        go(sheet, NEXT, 201)
        wine.screenshot("root")
        go(sheet, NEXT, 209)
    wine.screenshot("local-dir")
    if source == "localdir":
        # No catalogue and no archives in the directory: straight to the chooser.
        go(sheet, NEXT, 213)
        cancel(proc, sheet)
        assert "source: from cwd" in run_log(wine, proc)
        return
    go(sheet, NEXT, 205)
    wine.screenshot("connection")
    go(sheet, BACK, 209)
    go(sheet, BACK, 202 if source == "download" else 201)
    if source != "download":
        go(sheet, BACK, 202)
    go(sheet, BACK, 200)  # no anti-virus service: back to the splash page
    cancel(proc, sheet)
    log = run_log(wine, proc)
    expected = {"netinst": "source: network install", "download": "source: download"}[source]
    assert expected in log
    assert "Found McAfee" not in log


def test_standard_install_passes_the_first_pages_by_itself(wine, workdir):
    proc, sheet = open_wizard(wine, ["-R", ROOT])
    assert sheet.control(585).checked == 1
    sheet.click(NEXT)
    # The progress page fetches the mirror list, then the mirror page follows.
    wait_until(lambda: current_page(sheet) in (216, 204), 20, what="progress page")

    def caption():
        return next(w.caption for w in wine.helper.windows() if w.hwnd == sheet.hwnd)

    # Entering the progress page puts the percentage into the caption.
    wait_until(lambda: caption() == "0% - Kartova Setup" or current_page(sheet) != 216, 10,
               what="percentage caption")
    wine.screenshot("progress")
    cancel(proc, sheet)
    log = run_log(wine, proc)
    assert "source: " not in log  # passed over, never the current page
    for line in ("root: ", "Selected local directory: ", "net: Direct"):
        assert line in log


ROOT_CASES = [
    # (root typed, boxes answered in order: (string fragment, answer), page after Next)
    ("Kartova", [("абсолютной", IDOK)], 201),
    (r"\Kartova", [("абсолютной", IDOK)], 201),
    ("C:\\", [("корневой каталог жесткого диска", IDNO)], 201),
    ("C:/", [("корневой каталог жесткого диска", IDNO)], 201),
    (r"C:\my root", [("пробелы", IDNO)], 201),
    (r"C:\a", [], 209),
    ("C:\\\\", [("корневой каталог жесткого диска", IDYES)], 209),
    (r"C:\my root", [("пробелы", IDYES)], 209),
]


def test_root_page_checks(wine, workdir):
    proc, sheet = open_wizard(wine)
    go(sheet, NEXT, 202)
    go(sheet, NEXT, 201)
    for root, boxes, page in ROOT_CASES:
        sheet.set_text(503, root)
        sheet.click(NEXT)
        for fragment, answer in boxes:
            box = wine.helper.wait_message_box()
            assert fragment in box.message, (root, box.message)
            box.click(answer)
            box.wait_gone()
        wait_page(sheet, page)
        if page != 201:
            go(sheet, BACK, 201)
    cancel(proc, sheet)
    log = run_log(wine, proc, r"C:\my root")
    assert "root: C:\\a binary system" in log
    assert "root: C:\\my root binary system" in log
    assert "root: Kartova" not in log


def test_root_option_wins_over_the_registry(wine, workdir):
    key = r"HKCU\Software\Tavisk\Kartova\mounts v2\/"
    wine.run(["reg", "add", key, "/v", "native", "/d", r"C:\fromreg", "/f"], check=True)
    wine.run(["reg", "add", key, "/v", "flags", "/t", "REG_DWORD", "/d", "2", "/f"], check=True)
    cases = ((["-a"], r"C:\fromreg"), (["-a", "-R", r"C:\fromoption"], r"C:\fromoption"))
    for args, shown in cases:
        proc, sheet = open_wizard(wine, args)
        go(sheet, NEXT, 202)
        go(sheet, NEXT, 201)
        assert sheet.text(503) == shown
        cancel(proc, sheet)


def test_local_dir_that_cannot_be_entered(wine, workdir):
    proc, sheet = open_wizard(wine)
    go(sheet, NEXT, 202)
    sheet.check(SOURCE_BUTTON["localdir"])
    go(sheet, NEXT, 201)
    go(sheet, NEXT, 209)
    # A directory on a drive that does not exist can be neither made nor entered.
    sheet.set_text(540, r"Q:\packages")
    for answer, page in ((IDABORT, 209), (IDRETRY, None), (IDIGNORE, 205)):
        if answer != IDIGNORE:
            sheet.click(NEXT)
        box = wine.helper.wait_message_box(caption=None)
        assert box.message.startswith(r"Невозможно заменить папку на Q:\packages: ")
        box.click(answer)
        box.wait_gone()
        if page:
            wait_page(sheet, page)  # Ignore goes on in order, even for the local source
    cancel(proc, sheet)
    assert "Невозможно заменить папку на Q:\\packages" in run_log(wine, proc)


@pytest.mark.parametrize("value, host, port", [
    ("proxy.example:3128", "proxy.example", "3128"),
    ("proxy.example", None, None),
    ("proxy.example:", None, None),
])
def test_connection_page_takes_the_proxy_option(wine, workdir, value, host, port):
    proc, sheet = open_wizard(wine, ["-a", "-R", ROOT, "-p", value])
    go(sheet, NEXT, 202)
    go(sheet, NEXT, 201)
    go(sheet, NEXT, 209)
    go(sheet, NEXT, 205)
    if host:
        assert sheet.control(513).checked == 1
        assert (sheet.text(514), sheet.text(515)) == (host, port)
        assert sheet.control(514).enabled and sheet.control(515).enabled
    else:
        assert sheet.control(512).checked == 1
        assert (sheet.text(514), sheet.text(515)) == ("", "80")
        assert not sheet.control(514).enabled and not sheet.control(515).enabled
    wait_until(lambda: button_enabled(sheet, NEXT), 10, what="Next enabled")
    cancel(proc, sheet)


def test_connection_page_buttons(wine, workdir):
    proc, sheet = open_wizard(wine)
    go(sheet, NEXT, 202)
    go(sheet, NEXT, 201)
    go(sheet, NEXT, 209)
    go(sheet, NEXT, 205)
    steps = [
        (lambda: sheet.check(513), False),            # proxy, no host
        (lambda: sheet.set_text(514, "h.example"), True),
        (lambda: sheet.set_text(515, "0"), False),
        (lambda: sheet.set_text(515, "8080"), True),
        (lambda: sheet.set_text(514, ""), False),
        (lambda: sheet.check(511), True),             # the system's settings
        (lambda: sheet.check(512), True),
    ]
    for action, next_enabled in steps:
        action()
        wait_until(lambda: button_enabled(sheet, NEXT) == next_enabled and
                   button_enabled(sheet, BACK), 10, what=f"Next enabled == {next_enabled}")
    assert not sheet.control(514).enabled
    # An incomplete proxy choice keeps Next disabled when the page is shown again.
    sheet.check(513)
    wait_until(lambda: not button_enabled(sheet, NEXT), 10, what="Next disabled")
    go(sheet, BACK, 209)
    go(sheet, NEXT, 205)
    wait_until(lambda: not button_enabled(sheet, NEXT), 10, what="Next disabled again")
    cancel(proc, sheet)
    assert "net: " not in run_log(wine, proc)


def test_anti_virus_page_stops_and_restarts_the_service(wine, workdir):
    install_av_service(wine)
    proc, sheet = open_wizard(wine)
    go(sheet, NEXT, 202)  # Next never visits the anti-virus page
    go(sheet, BACK, 218)
    wine.screenshot("anti-virus")
    assert sheet.control(557).checked == 1
    sheet.check(556)
    go(sheet, NEXT, 202)
    wait_until(lambda: av_service_state(wine) == "STOPPED", 15, what="service stopped")
    go(sheet, BACK, 218)
    assert sheet.control(556).checked == 1
    go(sheet, NEXT, 202)  # a second stop request on a stopped service
    cancel(proc, sheet)
    wait_until(lambda: av_service_state(wine) == "RUNNING", 15, what="service started again")
    log = run_log(wine, proc)
    assert "Found McAfee anti virus program" in log
    assert log.count("Disabled Anti Virus software") == 2
    assert "Enabled Anti Virus software" in log


def test_anti_virus_page_left_alone(wine, workdir):
    install_av_service(wine)
    # Safe mode probes nothing; leaving the page with the default choice
    # touches nothing.
    proc, sheet = open_wizard(wine, ["-a", "-S", "-R", ROOT])
    go(sheet, NEXT, 202)
    go(sheet, BACK, 200)
    cancel(proc, sheet)
    assert "McAfee" not in run_log(wine, proc)  # not even probed

    proc, sheet = open_wizard(wine)
    go(sheet, NEXT, 202)
    go(sheet, BACK, 218)
    go(sheet, NEXT, 202)
    cancel(proc, sheet)
    assert av_service_state(wine) == "RUNNING"
    assert "Disabled Anti Virus software" not in run_log(wine, proc)


@pytest.mark.parametrize("disable", [True, False])
def test_anti_virus_in_unattended_mode(wine, workdir, http_server, disable):
    install_av_service(wine)
    # The catalogue request is held while the service is looked at; then the
    # site has no catalogue and the quiet run ends as failed.
    release = threading.Event()
    web = http_server(routes={"/setup.ini.bz2": lambda _: release.wait(60) and None})
    proc = wine.start_setup(["-q", "-a", "-R", ROOT, "-s", web.url.rstrip("/")]
                            + (["-A"] if disable else []))
    wine.helper.wait_window(cls="#32770", has_control=PAGE_MARKERS[216], timeout=30)
    wait_until(lambda: web.requests, 30, what="catalogue request")
    if disable:
        wait_until(lambda: av_service_state(wine) == "STOPPED", 15, what="service stopped")
    else:
        assert av_service_state(wine) == "RUNNING"
    release.set()
    assert proc.wait(30) == 1
    assert av_service_state(wine) == "RUNNING"
    log = run_log(wine, proc)
    assert ("Disabled Anti Virus software" in log) == disable
    assert ("Enabled Anti Virus software" in log) == disable


def test_resizing_moves_buttons_and_widens_the_root_directory(wine, workdir):
    proc, sheet = open_wizard(wine)
    go(sheet, NEXT, 202)
    go(sheet, NEXT, 201)
    first = sheet.rect()
    width, height = first[2] - first[0], first[3] - first[1]
    ids = (BACK, NEXT, CANCEL, 503, 504)
    before = {i: sheet.rect(i) for i in ids}
    sheet.resize(width + 100, height)
    wait_until(lambda: sheet.rect(NEXT)[0] == before[NEXT][0] + 100, 10, what="Next moved")
    after = {i: sheet.rect(i) for i in ids}
    for button in (BACK, NEXT, CANCEL, 504):
        assert after[button][0] - before[button][0] == 100, button
        assert after[button][2] - before[button][2] == 100, button
    assert after[503][0] == before[503][0]
    assert after[503][2] - before[503][2] == 100
    wine.screenshot("root-wider")
    # Pages visited later take the enlarged page rectangle too.
    go(sheet, NEXT, 209)
    margin = first[2] - before[504][2]  # both browse buttons keep the same right margin
    assert first[2] + 100 - sheet.rect(539)[2] == margin
    assert sheet.min_track_size() == (width, height)
    cancel(proc, sheet)


# Every radio group of every page, in the order of its template (first of the group first).
RADIO_GROUPS = {200: (585, 586), 218: (556, 557), 202: (501, 500, 502), 201: (525, 526),
                213: (558, 534, 533, 532), 205: (512, 511, 513)}


def check_radio_group(sheet, page):
    """A click checks its button and clears the others of the group; the
    arrow keys move through the group in order."""
    group = RADIO_GROUPS[page]

    def wait_checked(id, how):
        wanted = [int(i == id) for i in group]
        wait_until(lambda: [sheet.control(i).checked for i in group] == wanted, 10,
                   what=f"page {page}: only {id} checked after {how}")

    for id in group[1:] + group[:1]:
        sheet.click(id)
        wait_checked(id, f"clicking {id}")
    for id in group[1:]:
        sheet.key("DOWN")
        wait_checked(id, "the down arrow")
    for id in reversed(group[:-1]):
        sheet.key("UP")
        wait_checked(id, "the up arrow")


def test_radio_buttons_of_every_page_are_one_group(wine, workdir):
    install_av_service(wine)
    import packages
    packages.make_repo(wine.c("pkgs"), [packages.Package("base")])
    proc, sheet = open_wizard(wine, ["-a", "-R", ROOT, "-l", r"C:\pkgs"])
    check_radio_group(sheet, 200)
    sheet.click(586)  # the advanced install
    go(sheet, NEXT, 202)
    go(sheet, BACK, 218)
    check_radio_group(sheet, 218)
    sheet.click(557)
    go(sheet, NEXT, 202)
    check_radio_group(sheet, 202)
    sheet.click(502)  # from the local directory: on to the chooser
    go(sheet, NEXT, 201)
    check_radio_group(sheet, 201)
    wine.screenshot("root-radio")
    go(sheet, NEXT, 209)
    go(sheet, NEXT, 213)
    check_radio_group(sheet, 213)
    go(sheet, BACK, 209)
    go(sheet, BACK, 201)
    go(sheet, BACK, 202)
    sheet.click(501)
    go(sheet, NEXT, 201)
    go(sheet, NEXT, 209)
    go(sheet, NEXT, 205)
    check_radio_group(sheet, 205)
    cancel(proc, sheet)


def test_typing_the_root_reads_no_installed_database(wine, workdir):
    proc, sheet = open_wizard(wine)
    go(sheet, NEXT, 202)
    go(sheet, NEXT, 201)
    typed = [r"C:\k", r"C:\kr", r"C:\kro", r"C:\kroo", ROOT]
    for text in typed:
        sheet.set_text(503, text)
    wait_until(lambda: sheet.text(503) == ROOT, 10, what="the last root typed")
    go(sheet, NEXT, 209)
    cancel(proc, sheet)
    log = run_log(wine, proc)
    assert f"root: {ROOT} binary system" in log
    # Nothing needed the installed packages yet: no root was looked at.
    assert "fopen(/etc/setup/installed.db)" not in log, log
