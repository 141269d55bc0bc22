"""The boxes of failed fetches, refused catalogues and bad archives, each
made to happen for real in an interactive run and read from the real
window: the box names the catalogue or package, the site, the cause in
Russian and what the user can do; the "mbox" log line of the box keeps
the text it always had."""

import hashlib
import socket

import pytest

import harness
import packages
import services
from harness import IDNO, IDOK, url_escape, wait_page

ROOT = r"C:\kroot"
CACHE = r"C:\kcache"
NEXT, CANCEL = 0x3024, 2
OTHER_SITE = "выберите другой сайт"


def start(wine, site, *extra, exe=None):
    """An interactive advanced run from SITE, clicked on to the catalogue step."""
    start_options = {"exe": exe} if exe else {}
    proc, sheet = harness.to_connection_page(
        wine, ["-a", "-R", ROOT, "-l", CACHE, "-s", site, *extra], **start_options)
    sheet.click(NEXT)
    return proc, sheet


def run_log(wine, proc):
    for path in (wine.unixpath(ROOT) / "var" / "log" / "setup.log.full",
                 proc.cwd / "setup.log.full"):
        if path.is_file():
            return harness.read_ansi(path)
    raise AssertionError("no setup.log.full written")


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def assert_names(message, *parts):
    for part in parts:
        assert part.lower() in message.lower(), (part, message)


def wrong_name_site(tmp_path, fx):
    make = fx["make_repo"]
    make(tmp_path / "www" / "dist", [packages.Package("tool")])
    web = fx["https_server"](tmp_path / "www", *fx["certs"]["wrong-name"])
    return web.url + "dist", (), ["сертификат сервера выдан на другое имя (ошибка WinINet 12038)"]


def missing_catalogue_site(tmp_path, fx):
    (tmp_path / "empty").mkdir()
    web = fx["http_server"](tmp_path / "empty")
    return web.url + "none", (), ["на сервере нет такого файла (ответ «404 "]


def dead_host_site(tmp_path, fx):
    port = closed_port()
    return (f"http://127.0.0.1:{port}/dist", (),
            [f"не удалось соединиться с 127.0.0.1:{port} (ошибка Winsock 10061)",
             "проверьте подключение к сети"])


def proxy_400_site(tmp_path, fx):
    # tinyproxy fetches no ftp:// URL: its own 400 comes back.
    fx["make_repo"](tmp_path / "ftp", [packages.Package("tool")])
    ftp = fx["ftp_server"](tmp_path / "ftp")
    proxy = fx["http_proxy"]()
    return (ftp.url.rstrip("/"), ("-p", proxy.address),
            [f"запрос через прокси-сервер {proxy.address} отклонён (ответ «400 ",
             "проверьте настройки прокси-сервера"])


# (id, the site, the options of the run and what its box must say)
CATALOGUE_FAULTS = [("wrong-name-certificate", wrong_name_site),
                    ("missing-catalogue", missing_catalogue_site),
                    ("dead-host", dead_host_site),
                    ("proxy-400", proxy_400_site)]


@pytest.mark.parametrize("case,make_site", CATALOGUE_FAULTS, ids=[c[0] for c in CATALOGUE_FAULTS])
def test_catalogue_box_names_the_site_the_cause_and_the_next_step(
        trusted_wine, workdir, tmp_path, make_repo, certs, http_server, https_server, http_proxy,
        ftp_server, case, make_site):
    wine = trusted_wine
    site, options, causes = make_site(tmp_path, {
        "make_repo": make_repo, "certs": certs, "http_server": http_server,
        "https_server": https_server, "http_proxy": http_proxy, "ftp_server": ftp_server})
    proc, sheet = start(wine, site, *options)
    box = wine.helper.wait_message_box(timeout=90)
    wine.screenshot(f"catalogue-{case}")
    first = f"Невозможно получить setup.ini из <{site}>"
    assert box.message.startswith(first + "\n"), box.message
    assert_names(box.message, "Причина: ", *causes)
    assert OTHER_SITE in box.message.lower(), box.message
    box.click(IDOK)
    wait_page(sheet, 204, timeout=60)
    sheet.click(CANCEL)
    assert proc.wait(30) == 0
    # The log line of the box is the text it always was.
    assert f"mbox note: {first}\n" in run_log(wine, proc)


def one_package_mirror(tmp_path, make_repo, routes, http_server):
    repo = make_repo(tmp_path / "www" / "dist", [packages.Package(
        "tool", files={"usr/bin/tool": "tool " * 2000 + "\n"})])
    archive = repo.archive("tool")
    web = http_server(tmp_path / "www", routes={"/dist/" + archive.rel: routes(repo, archive)})
    return repo, archive, web.url + "dist"


def to_download(wine, site):
    proc, sheet = start(wine, site)
    wait_page(sheet, 213, timeout=60)
    harness.next_past_summary(sheet)
    return proc, sheet


def test_archive_not_found_box_names_the_package_the_site_and_the_status(
        wine, workdir, tmp_path, make_repo, http_server):
    _, archive, site = one_package_mirror(tmp_path, make_repo,
                                          lambda repo, a: services.Response(404), http_server)
    proc, sheet = to_download(wine, site)
    box = wine.helper.wait_message_box(timeout=90)
    wine.screenshot("download-404")
    assert box.message.startswith("Загрузка не завершена. Повторить?\n"), box.message
    assert_names(box.message, f"tool 1.0-1 ({archive.path.name}) с сайта {site}: ",
                 "на сервере нет такого файла (ответ «404 Not Found»)")
    assert "«Да» — выбрать другой сайт" in box.message
    box.click(IDNO)
    wait_page(sheet, 219, timeout=90)  # on without it: nothing to install
    sheet.click(0x3025)
    assert proc.wait(30) == 0
    assert "mbox yesno: Загрузка не завершена. Повторить?\n" in run_log(wine, proc)


def test_corrupt_archive_box_names_both_digests_and_the_native_path(
        wine, workdir, tmp_path, make_repo, http_server):
    def corrupt(repo, archive):
        good = archive.path.read_bytes()
        bad = bytes(b ^ 0x55 for b in good)  # the same size: only the digests tell
        ini = repo.ini_path.read_text().replace(
            f"install: {archive.rel} {archive.size} {archive.md5}",
            f"install: {archive.rel} {archive.size} {archive.md5} "
            f"{hashlib.sha256(good).hexdigest()}")
        repo.ini_path.write_text(ini)
        return services.Response(200, bad)

    _, archive, site = one_package_mirror(tmp_path, make_repo, corrupt, http_server)
    proc, sheet = to_download(wine, site)
    box = wine.helper.wait_message_box(timeout=90)
    wine.screenshot("corrupt-archive")
    native = CACHE + "\\" + url_escape(site) + "\\" + archive.rel.replace("/", "\\")
    assert_names(box.message, "Архив пакета tool 1.0-1 повреждён.", f"Файл: {native}",
                 f"Сайт: {site}", "\nУдалить данный пакет?\n",
                 "Причина: не совпали контрольные суммы MD5 и SHA-256.")
    assert "file://" not in box.message and "failure" not in box.message, box.message
    box.click(harness.IDYES)
    wait_page(sheet, 219, timeout=90)
    sheet.click(0x3025)
    assert proc.wait(30) == 0
    location = f"file://{CACHE}/{url_escape(site)}/{archive.rel}"
    assert f"mbox yesno: MD5 failure for {location}\nУдалить данный пакет?\n" in run_log(wine,
                                                                                      proc)


def test_unsigned_catalogue_box_says_there_is_no_signature_file(wine, workdir, tmp_path,
                                                                make_repo, http_server):
    make_repo(tmp_path / "www" / "dist", [packages.Package("tool")], compressed_ini=True)
    web = http_server(tmp_path / "www")
    site = web.url + "dist"
    proc, sheet = start(wine, site, exe=harness.KEYED_SETUP_EXE)
    box = wine.helper.wait_message_box(timeout=60)
    wine.screenshot("unsigned-catalogue")
    assert box.message.startswith(
        f"Каталог {site}/setup.ini.bz2 отклонён: подпись каталога не прошла проверку "
        "(нет файла подписи).\nПакеты из этого каталога не будут использованы.\n"), box.message
    assert_names(box.message, f"{site}/setup.ini.sig", "--allow-unsigned")
    assert OTHER_SITE in box.message.lower(), box.message
    box.click(IDOK)
    wait_page(sheet, 204, timeout=60)
    sheet.click(CANCEL)
    assert proc.wait(30) == 0
    assert (f"mbox note: Каталог {site}/setup.ini.bz2 отклонён: подпись каталога не прошла "
            "проверку (no signature).\n") in run_log(wine, proc)


def test_cached_copy_of_the_wrong_size_box_names_the_file_its_size_and_the_remedy(
        wine, workdir, tmp_path, make_repo, http_server):
    _, archive, site = one_package_mirror(tmp_path, make_repo, lambda repo, a: None, http_server)
    copy = wine.unixpath(CACHE) / url_escape(site) / archive.rel
    copy.parent.mkdir(parents=True)
    copy.write_bytes(b"left over")
    proc, sheet = to_download(wine, site)
    box = wine.helper.wait_message_box(timeout=90)
    wine.screenshot("cached-wrong-size")
    native = CACHE + "\\" + url_escape(site) + "\\" + archive.rel.replace("/", "\\")
    assert box.message.startswith(f"Файл пакета tool поврежден. Пожалуйста, удалите файл и "
                                  "повторите загрузку.\n"), box.message
    assert_names(box.message, f"Файл: {native}", f"Сайт: {site}",
                 f"Причина: размер файла 9 байт, а по каталогу {archive.size} байт.")
    box.click(IDOK)
    assert proc.wait(30) == 1
    assert ("mbox fatal: Файл пакета tool поврежден. Пожалуйста, удалите файл и повторите "
            "загрузку.\n") in run_log(wine, proc)
