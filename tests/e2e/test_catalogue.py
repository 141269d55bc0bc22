"""The catalogue step under Wine against a real HTTP server: compressed
catalogue first, the truncated-file retry, a site without a catalogue, parse
errors, the local copy, test-mode names; the local-directory search with a
real install from what the cache holds; the timestamp file and the note
about a newer setup version; and the end of the loop after a failed step."""

import bz2
import time

import harness
import packages
import services
from harness import IDOK, PAGE_MARKERS, current_page, url_escape, wait_page

NEXT, CANCEL = 0x3024, 2
ROOT = r"C:\kroot"
CACHE = r"C:\kcache"


def start(wine, args, source=None):
    """An advanced interactive run, clicked on from the splash page until the
    catalogue step starts (from the connection page, or from the local
    directory page for an install from the local directory)."""
    proc = wine.start_setup(["-a", "-R", ROOT, "-l", CACHE, *args])
    sheet = wine.helper.wait_window(cls="#32770", has_control=PAGE_MARKERS[200], timeout=30)
    sheet.click(NEXT)
    wait_page(sheet, 202)
    if source:
        sheet.check(source)
    for page in (201, 209) if source == 502 else (201, 209, 205):
        sheet.click(NEXT)
        wait_page(sheet, page)
    sheet.click(NEXT)
    return proc, sheet


def finish(proc, sheet):
    sheet.click(CANCEL)
    assert proc.wait(30) == 0


def logs(wine, proc):
    for path in (wine.unixpath(ROOT) / "var" / "log" / "setup.log.full",
                 proc.cwd / "setup.log.full"):
        if path.is_file():
            return harness.read_ansi(path)
    raise AssertionError("no setup.log.full written")


def site_of(web):
    return web.url.rstrip("/")


def copy_path(wine, site, name="setup.ini"):
    return wine.unixpath(CACHE) / url_escape(site) / name


def paths(web):
    return [r.path for r in web.requests]


def make_site(make_repo, directory, name="alpha", **kw):
    return make_repo(directory, [packages.Package(name)], **kw)


def test_compressed_catalogue_first_and_its_local_copy(wine, workdir, tmp_path, http_server,
                                                       make_repo):
    repo = make_site(make_repo, tmp_path / "site", compressed_ini=True)
    web = http_server(repo.directory)
    proc, sheet = start(wine, ["-s", site_of(web)])
    wait_page(sheet, 213)
    assert paths(web) == ["/setup.ini.bz2"]
    assert copy_path(wine, site_of(web)).read_bytes() == repo.ini_path.read_bytes()
    stamp = wine.unixpath(ROOT) / "etc" / "setup" / "timestamp"
    assert stamp.read_bytes() == b"1700000000"
    finish(proc, sheet)


def test_truncated_compressed_catalogue_falls_back_to_the_plain_one(wine, workdir, tmp_path,
                                                                   http_server, make_repo):
    repo = make_site(make_repo, tmp_path / "site")
    whole = bz2.compress(repo.ini_path.read_bytes() + b"\n" * 5000)
    web = http_server(repo.directory, routes={
        "/setup.ini.bz2": services.Response(200, whole[:len(whole) // 2])})
    proc, sheet = start(wine, ["-s", site_of(web)])
    wait_page(sheet, 213)
    assert paths(web) == ["/setup.ini.bz2", "/setup.ini"]
    finish(proc, sheet)
    assert (f"Warning: Problem encountered while uncompressing {site_of(web)}/setup.ini.bz2"
            " - possibly truncated or corrupt bzip2 file.  Retrying with uncompressed version."
            in logs(wine, proc))
    assert copy_path(wine, site_of(web)).read_bytes() == repo.ini_path.read_bytes()


def test_site_without_catalogue_is_noted_and_the_next_site_is_used(wine, workdir, tmp_path,
                                                                  http_server, make_repo):
    empty = http_server(tmp_path)  # nothing to serve: 404 for both names
    repo = make_site(make_repo, tmp_path / "good")
    good = http_server(repo.directory)
    (workdir / "last-mirror").write_bytes(f"{site_of(empty)}/none\n{site_of(good)}\n".encode())
    proc, sheet = start(wine, [])
    box = wine.helper.wait_message_box()
    assert box.message.startswith(f"Невозможно получить setup.ini из <{site_of(empty)}/none>\n")
    box.click(IDOK)
    wait_page(sheet, 213)
    assert paths(empty) == ["/none/setup.ini.bz2", "/none/setup.ini"]
    assert paths(good) == ["/setup.ini.bz2", "/setup.ini"]
    finish(proc, sheet)


def test_parse_errors_are_shown_and_the_catalogue_is_not_kept(wine, workdir, tmp_path,
                                                             http_server):
    (tmp_path / "setup.ini").write_bytes(b"setup-timestamp: 5\n@ broken\nversion: 1 2 3\n@@@\n")
    web = http_server(tmp_path)
    proc, sheet = start(wine, ["-s", site_of(web)])
    box = wine.helper.wait_message_box(caption="Parse Errors")
    assert "setup.ini" in box.message and "line" in box.message.lower(), box.message
    box.click(IDOK)
    # Nothing parsed: back on the mirror page, which waits for the user.
    wait_page(sheet, 204)
    assert not copy_path(wine, site_of(web)).exists()
    finish(proc, sheet)


def test_test_mode_names(wine, workdir, tmp_path, http_server, make_repo):
    repo = make_site(make_repo, tmp_path / "site", ini_name="setup_test.ini")
    web = http_server(repo.directory)
    proc, sheet = start(wine, ["-t", "-s", site_of(web)])
    wait_page(sheet, 213)
    assert paths(web) == ["/setup_test.bz2", "/setup_test.ini"]
    assert copy_path(wine, site_of(web), "setup_test.ini").is_file()
    finish(proc, sheet)


def test_failed_catalogue_stops_on_the_mirror_page(wine, workdir, tmp_path, http_server):
    web = http_server(tmp_path)  # no catalogue at all
    # The mirror page would pass itself over again and again: a site is chosen.
    proc, sheet = start(wine, ["-s", site_of(web)])
    box = wine.helper.wait_message_box()
    assert box.message.startswith(f"Невозможно получить setup.ini из <{site_of(web)}>\n")
    box.click(IDOK)
    wait_page(sheet, 204)
    time.sleep(2)  # a looping wizard would have asked again by now
    assert paths(web) == ["/setup.ini.bz2", "/setup.ini"]
    assert current_page(sheet) == 204
    assert sheet.control(NEXT).enabled  # the site is still chosen; the user decides
    finish(proc, sheet)


def broken_local_catalogue(wine):
    cache = wine.unixpath(CACHE)
    (cache / "sub").mkdir(parents=True)
    (cache / "sub" / "setup.ini").write_bytes(b"@@@ not a catalogue\n")


def test_failed_local_catalogue_stops_on_the_source_page(wine, workdir):
    broken_local_catalogue(wine)
    proc, sheet = start(wine, [], source=502)
    box = wine.helper.wait_message_box(caption="Parse Errors")
    box.click(IDOK)
    wait_page(sheet, 202)
    time.sleep(2)
    assert current_page(sheet) == 202
    finish(proc, sheet)
    assert logs(wine, proc).count("Found ini file - ") == 1


def test_failed_catalogue_ends_a_quiet_run(wine, workdir, tmp_path, http_server):
    """Nobody can answer the page of a quiet run: it ends with status 1."""
    web = http_server(tmp_path)
    broken_local_catalogue(wine)
    cases = [(["-s", site_of(web)], "from the selected sites"),
             (["-L"], f"in the local package directory {CACHE}")]
    for args, where in cases:
        run = wine.run_setup(["-q", "-a", "-R", ROOT, "-l", CACHE, *args], cwd=workdir,
                             timeout=60)
        log = harness.read_ansi(wine.unixpath(ROOT) / "var" / "log" / "setup.log")
        assert run.returncode == 1, args
        assert log.count(f"Unattended setup failed: no usable setup.ini {where}") == 1
        assert log.rstrip().endswith("Ending ferrix install")
    assert paths(web) == ["/setup.ini.bz2", "/setup.ini"]


LOCAL_SITE = "http://mirror.example.org/kartova"


def test_local_directory_search_timestamp_and_setup_version(wine, workdir, tmp_path, make_repo):
    """setup.ini in capitals below the escaped site directory is found and
    parsed; its older timestamp is logged and written all the same, and its
    newer setup version is noted."""
    site_dir = wine.unixpath(CACHE) / url_escape(LOCAL_SITE)
    repo = make_repo(site_dir, [packages.Package("alpha")], timestamp=1600000000,
                     setup_version="2.580")
    repo.ini_path.rename(site_dir / "SETUP.INI")
    stamp = wine.unixpath(ROOT) / "etc" / "setup" / "timestamp"
    stamp.parent.mkdir(parents=True)
    stamp.write_bytes(b"1700000000")
    proc, sheet = start(wine, [], source=502)
    # The catalogue builder warns about the newer setup version first.
    warning = wine.helper.wait_message_box(caption="Warning")
    assert "newer version of setup.exe" in warning.message, warning.message
    warning.click(IDOK)
    warning.wait_gone()
    box = wine.helper.wait_message_box()
    assert box.message == ("Установленная версия 2.579, но setup.ini сообщает, что доступна "
                           "версия 2.580.\nМожно обновить дистрибутив до новой версии.")
    box.click(IDOK)
    wait_page(sheet, 213)
    assert stamp.read_bytes() == b"1600000000"
    finish(proc, sheet)
    log = logs(wine, proc)
    assert f"Found ini file - {CACHE}/{url_escape(LOCAL_SITE)}/SETUP.INI" in log
    assert "found older setup.ini file, proceeding anyways." in log


def test_local_directory_install_installs_what_the_cache_holds(wine, workdir, make_repo):
    """An unattended install from the local directory: the archives lie in the
    directory of the catalogue's (unescaped) site and directly in the local
    directory; both are found at the end of the catalogue step and installed."""
    cache = wine.unixpath(CACHE)
    site_dir = cache / url_escape(LOCAL_SITE)
    repo = make_repo(site_dir, [
        packages.Package("alpha", files={"etc/alpha.conf": "a\n"}),
        packages.Package("beta", files={"etc/beta.conf": "b\n"}, requires=["alpha"]),
    ])
    # beta's archive lies directly under the local directory instead.
    rel = repo.archive("beta").rel
    (cache / rel).parent.mkdir(parents=True)
    (site_dir / rel).rename(cache / rel)
    proc = wine.start_setup(["-q", "-a", "-L", "-R", ROOT, "-l", CACHE, "-n"])
    assert proc.wait(120) == 0
    root = wine.unixpath(ROOT)
    assert (root / "etc" / "alpha.conf").read_bytes() == b"a\n"
    assert (root / "etc" / "beta.conf").read_bytes() == b"b\n"
    installed = (root / "etc" / "setup" / "installed.db").read_text()
    assert "alpha alpha-1.0-1.tar.bz2" in installed and "beta beta-1.0-1.tar.bz2" in installed


def test_local_install_offers_no_copy_at_a_name_windows_best_fits(wine, workdir, make_repo):
    """The cache holds a package's archive only under a name the code page
    (1251) cannot hold, which Windows best-fits to the catalogue's name for
    the ANSI calls ("ｆｏｏ-1.0-1.tar.bz2" for "foo-1.0-1.tar.bz2", "fın" for
    "fin"): there is no copy at that name, so the version is not offered, and
    the rest installs."""
    cache = wine.unixpath(CACHE)
    site_dir = cache / url_escape(LOCAL_SITE)
    repo = make_repo(site_dir, [packages.Package(name, files={f"etc/{name}.conf": "x\n"})
                                for name in ("alpha", "foo", "fin")])
    for name, lacking in (("foo", "ｆｏｏ"), ("fin", "fın")):
        path = site_dir / repo.archive(name).rel
        path.rename(path.with_name(path.name.replace(name, lacking)))
    run = wine.run_setup(["-q", "-a", "-L", "-R", ROOT, "-l", CACHE, "-n"], cwd=workdir,
                         timeout=120)
    log = harness.read_ansi(wine.unixpath(ROOT) / "var" / "log" / "setup.log.full")
    assert run.returncode == 0, log[-3000:]
    assert "IO Error opening" not in log
    installed = (wine.unixpath(ROOT) / "etc" / "setup" / "installed.db").read_text()
    assert "alpha alpha-1.0-1.tar.bz2" in installed
    assert "foo" not in installed and "fin" not in installed
