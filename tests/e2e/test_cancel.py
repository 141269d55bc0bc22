"""Cancel while the download, the install or the post-install scripts run:
one Yes/No question (default No); No goes on with the step, Yes ends the run
through the log as any Cancel does. A second Cancel while the question is up
asks nothing more. Unattended runs close at once, as everywhere else."""

import os
import threading

import pytest

import harness
import services
from harness import IDNO, IDYES, PAGE_MARKERS, wait_page, wait_until
from packages import Package

BACK, NEXT, FINISH, CANCEL = 0x3023, 0x3024, 0x3025, 2
ROOT, CACHE = r"C:\kartova", r"C:\kcache"
QUESTION = "Прервать установку?"
BS_TYPEMASK, BS_DEFPUSHBUTTON = 0xF, 1


def root(wine, *parts):
    return wine.unixpath(ROOT).joinpath(*parts)


def installed_names(wine):
    db = root(wine, "etc", "setup", "installed.db")
    if not db.exists():
        return []
    return sorted(line.split()[0] for line in db.read_text().splitlines()[1:] if line.strip())


def held_archive(path, release):
    """A route that sends the first half of `path` at once, then trickles
    (1 KiB every 50 ms, so the download reports all the time) until
    `release` is set, then the rest."""
    data = path.read_bytes()

    def pieces():
        sent = len(data) // 2
        yield data[:sent]
        while sent < len(data) and not release.wait(0.05):
            yield data[sent:sent + 1024]
            sent += 1024
        yield data[sent:]

    return lambda _: services.Response(200, pieces(), {"Content-Length": str(len(data))})


def waiting_script(flag):
    # Runs until the test creates `flag` (cmd.exe; the worker waits for it).
    return f':wait\r\nif not exist "{flag}" goto wait\r\n'


def distribution(with_script=False):
    files = {"usr/share/big.bin": os.urandom(300_000)}  # does not compress
    if with_script:
        files["etc/postinstall/base-a.bat"] = waiting_script(r"C:\go")
    return [Package("base-a", files=files), Package("base-b", files={"etc/b.conf": "b\n"})]


def start_network_install(wine, workdir, web, args=()):
    """An advanced network install with the site given: the mirror page
    passes itself; the running setup and its sheet at the chooser."""
    proc, sheet = harness.to_connection_page(
        wine, ["-a", "-R", ROOT, "-l", CACHE, "-s", web.url + "dist", *args])
    sheet.click(NEXT)
    wait_page(sheet, 213, timeout=60)
    return proc, sheet


def ask_and_press_cancel_again(wine, sheet):
    """Cancel: the question, with No as its default; a second Cancel while
    it is up shows nothing more."""
    sheet.click(CANCEL)
    box = wine.helper.wait_message_box()
    assert box.message.startswith(QUESTION)
    assert box.control(IDNO).style & BS_TYPEMASK == BS_DEFPUSHBUTTON
    sheet.command(CANCEL)
    return box


def run_log(wine):
    return harness.read_ansi(root(wine, "var", "log", "setup.log"))


@pytest.mark.parametrize("answer", ["no", "yes"])
def test_cancel_during_the_download(wine, workdir, tmp_path, http_server, make_repo, answer):
    repo = make_repo(tmp_path / "www" / "dist", distribution())
    release = threading.Event()
    archive = repo.archive("base-a")
    web = http_server(tmp_path / "www",
                      routes={"/dist/" + archive.rel: held_archive(archive.path, release)})
    try:
        proc, sheet = start_network_install(wine, workdir, web)
        harness.next_past_summary(sheet)
        wait_page(sheet, 216)
        wait_until(lambda: any(r.path.endswith(archive.rel) for r in web.requests), 30,
                   what="the archive being fetched")
        box = ask_and_press_cancel_again(wine, sheet)
        wine.screenshot("cancel-question")
        box.click(IDNO if answer == "no" else IDYES)
        box.wait_gone()
        if answer == "no":
            release.set()
            wait_page(sheet, 219, timeout=120)
            assert sheet.text(583) == "Установка завершена"
            sheet.click(FINISH)
        assert proc.wait(60) == 0
    finally:
        release.set()
    log = run_log(wine)
    assert log.count("mbox yesno: " + QUESTION) == 1, log
    assert log.rstrip().endswith("Ending ferrix install")
    if answer == "no":
        assert installed_names(wine) == ["base-a", "base-b"]
        assert "User cancelled" not in log
    else:
        assert "User cancelled setup during the download" in log
        assert installed_names(wine) == []


@pytest.mark.parametrize("answer", ["no", "yes"])
def test_cancel_during_the_scripts(wine, workdir, answer):
    import packages
    packages.make_repo(wine.c("pkgs"), distribution(with_script=True))
    proc = wine.start_setup(["-a", "-L", "-R", ROOT, "-l", r"C:\pkgs"])
    sheet = wine.helper.wait_window(cls="#32770", has_control=PAGE_MARKERS[200], timeout=30)
    for page in (202, 201, 209, 213, 230, 216):
        sheet.click(NEXT)
        wait_page(sheet, page, timeout=30)
    go = wine.c("go")
    try:
        wait_until(lambda: sheet.text(536) == "Выполнение сценариев...", 60, what="the scripts running")
        wait_until(lambda: sheet.text(700) == "сценарий 1 из 1", 10, what="the scripts' count")
        # The worker waits for the script: it is not stopped before the question.
        box = ask_and_press_cancel_again(wine, sheet)
        box.click(IDNO if answer == "no" else IDYES)
        box.wait_gone()
        if answer == "no":
            go.write_text("")
            wait_page(sheet, 219, timeout=60)
            sheet.click(FINISH)
        assert proc.wait(60) == 0
    finally:
        go.write_text("")
    log = run_log(wine)
    assert log.count("mbox yesno: " + QUESTION) == 1, log
    assert installed_names(wine) == ["base-a", "base-b"]
    done = root(wine, "etc", "postinstall", "base-a.bat.done").exists()
    assert done == (answer == "no")
    assert ("User cancelled setup during the post-install scripts" in log) == (answer == "yes")


def test_cancel_in_an_unattended_run_closes_at_once(wine, workdir, tmp_path, http_server,
                                                    make_repo):
    repo = make_repo(tmp_path / "www" / "dist", distribution())
    release = threading.Event()
    archive = repo.archive("base-a")
    web = http_server(tmp_path / "www",
                      routes={"/dist/" + archive.rel: held_archive(archive.path, release)})
    try:
        proc = wine.start_setup(["-q", "-a", "-R", ROOT, "-l", CACHE, "-s", web.url + "dist"])
        sheet = wine.helper.wait_window(cls="#32770", has_control=PAGE_MARKERS[216], timeout=30)
        wait_until(lambda: any(r.path.endswith(archive.rel) for r in web.requests), 30,
                   what="the archive being fetched")
        sheet.click(CANCEL)
        assert proc.wait(30) == 0
    finally:
        release.set()
    log = run_log(wine)
    assert QUESTION not in log
    assert installed_names(wine) == []
