"""Parallel downloads (--connections=N, default 4) in whole unattended runs
(-q -a): archives that fail, come slowly or with the wrong size are each
handled and logged as one at a time, the log keeps each archive's lines
together, one connection keeps the request order of one archive after the
other, N connections really overlap and are never more, two archives of
one cache path are never fetched at once, FTP logs in once per stream,
hostile servers stay bounded, the Cancel question holds every stream, and
Cancel leaves no file that a later run takes for whole, only partial copies
that it continues."""

import os
import re
import shutil
import socket
import threading
import time

import pytest

import harness
import services
from harness import IDYES, url_escape, wait_page, wait_until
from packages import Package
from test_malicious_servers import (HostileServer, declaring, endless_headers, refused,
                                    status_line, trickle)

ROOT = r"C:\kroot"
CACHE = r"C:\kcache"
NEXT = 0x3024


def packages(count, prefix="p"):
    """Base packages p00, p01, ... of one file each (names sort as listed)."""
    return [Package(f"{prefix}{i:02d}", files={f"usr/share/{prefix}{i:02d}/data": f"{i}\n" * 2000})
            for i in range(count)]


def run_unattended(wine, workdir, site, *args, timeout=180):
    run = wine.run_setup(["-q", "-a", "-R", ROOT, "-l", CACHE, "-s", site, *args], cwd=workdir,
                         timeout=timeout)
    log = harness.read_ansi(wine.unixpath(ROOT) / "var" / "log" / "setup.log.full")
    return run, log


def installed(wine):
    db = wine.unixpath(ROOT) / "etc" / "setup" / "installed.db"
    return sorted(line.split()[0] for line in db.read_text().splitlines()[1:] if line.strip())


def cached_archives(wine):
    """Archive files in the cache (final and .tmp), by file name."""
    return sorted(p.name for p in wine.unixpath(CACHE).rglob("*")
                  if p.is_file() and ".tar" in p.name)


def log_lines(log):
    """The log's lines without the time stamps of normal entries."""
    return [re.sub(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", "", line) for line in log.splitlines()]


def archive_blocks(log, site, rels):
    """For each archive: the indexes of the lines that name it or that a
    fetch writes between its first and last line ("get_url_to_file ...",
    failure and size lines); fails when another archive's line falls in
    between. Returns {rel: (first, last)} and the rels in the order their
    blocks come."""
    lines = log_lines(log)
    owner = {}
    for index, line in enumerate(lines):
        for rel in rels:
            if rel.rsplit("/", 1)[-1] in line and ("get_url_to_file" in line or "ownload" in line
                                                   or "Transfer" in line or "Refused" in line):
                owner[index] = rel
    spans = {}
    for index, rel in owner.items():
        first, last = spans.get(rel, (index, index))
        spans[rel] = (min(first, index), max(last, index))
    for rel, (first, last) in spans.items():
        for index in range(first, last + 1):
            assert owner.get(index, rel) == rel, (
                f"{owner[index]} line inside the block of {rel}:\n" +
                "\n".join(lines[first:last + 1]))
            # A failed fetch's own line carries no name: it must sit in its block.
    order = sorted(spans, key=lambda rel: spans[rel][0])
    return spans, order


def slow_reply(path, seconds):
    data = path.read_bytes()

    def pieces():
        step = len(data) // 10 + 1
        for start in range(0, len(data), step):
            time.sleep(seconds / 10)
            yield data[start:start + step]

    return lambda _: services.Response(200, pieces(), {"Content-Length": str(len(data))})


@pytest.mark.parametrize("connections", [1, 4])
def test_failed_slow_and_wrong_size_archives_are_each_handled_as_alone(
        wine, workdir, tmp_path, http_server, make_repo, connections):
    names = ["a-slow", "b-missing", "c-good", "d-short", "e-good", "f-good"]
    repo = make_repo(tmp_path / "www" / "dist",
                     [Package(n, files={f"usr/share/{n}/data": n * 5000}) for n in names])
    rel = {n: repo.archive(n).rel for n in names}
    web = http_server(tmp_path / "www", routes={
        "/dist/" + rel["a-slow"]: slow_reply(repo.archive("a-slow").path, 3.0),
        "/dist/" + rel["b-missing"]: services.Response(404, "gone"),
        "/dist/" + rel["d-short"]: services.Response(200, b"not the archive"),
    })
    site = web.url + "dist"
    run, log = run_unattended(wine, workdir, site, f"--connections={connections}")
    assert run.returncode == 2, log[-3000:]  # archives left out

    assert installed(wine) == ["a-slow", "c-good", "e-good", "f-good"]
    good = sorted(repo.archive(n).path.name for n in ("a-slow", "c-good", "e-good", "f-good"))
    assert cached_archives(wine) == good
    lines = log_lines(log)
    cache_dir = f"{CACHE}/{url_escape(site)}/"
    for n in ("a-slow", "c-good", "e-good", "f-good"):
        assert f"Downloaded {cache_dir}{rel[n]}" in lines
    missing = lines.index(f"get_url_to_file {site}/{rel['b-missing']} {cache_dir}{rel['b-missing']}.tmp")
    assert lines[missing + 1:missing + 3] == [
        f"Fetch of {site}/{rel['b-missing']} failed: HTTP/1.0 404 Not Found",
        "get_url_to_file failed!"]
    actual, expected = len(b"not the archive"), repo.archive("d-short").size
    assert (f"Download {cache_dir}{rel['d-short']} wrong size ({actual} actual vs {expected} "
            f"expected)") in lines

    spans, order = archive_blocks(log, site, list(rel.values()))
    assert set(order) == set(rel.values())
    if connections == 1:
        assert order == [rel[n] for n in names]  # one after the other
    else:
        assert order[-1] == rel["a-slow"], order  # the slow one ends last
    # Fast replies may end before another stream starts: the overlap itself is
    # the next test's.
    assert web.most_connections <= connections


def held_replies(directory, rels, seconds):
    """Routes that wait `seconds` before each archive's reply."""
    def route(path):
        data = (directory / path).read_bytes()

        def answer(_):
            time.sleep(seconds)
            return services.Response(200, data)
        return answer

    return {"/dist/" + rel: route(rel) for rel in rels}


@pytest.mark.parametrize("connections,method", [(1, "Direct"), (2, "Direct"), (4, "Direct"),
                                                (1, "IE"), (4, "IE")])
def test_connections_overlap_up_to_n_and_one_keeps_the_order(wine, workdir, tmp_path,
                                                               http_server, make_repo,
                                                               connections, method):
    # The saved connection: our sockets, or WinINet with the system's settings.
    (workdir / "last-connection").write_text(method + "\n")
    repo = make_repo(tmp_path / "www" / "dist", packages(8))
    rels = [repo.archive(f"p{i:02d}").rel for i in range(8)]
    web = http_server(tmp_path / "www", routes=held_replies(tmp_path / "www" / "dist", rels, 0.4))
    run, log = run_unattended(wine, workdir, web.url + "dist", f"--connections={connections}")
    assert run.returncode == 0, log[-3000:]
    assert installed(wine) == [f"p{i:02d}" for i in range(8)]
    assert web.most_connections == connections
    archive_requests = [p for p in web.paths() if ".tar" in p]
    if connections == 1:
        # Today's order: the catalogue, then each archive in package order.
        assert web.paths() == ["/dist/setup.ini.bz2", "/dist/setup.ini"] + [
            "/dist/" + rel for rel in rels], web.paths()
    else:
        assert sorted(archive_requests) == sorted("/dist/" + rel for rel in rels)
    archive_blocks(log, web.url + "dist", rels)


# Spellings of one Windows file: the directory part as given, and the whole
# (the catalogue's grammar takes no backslash).
SAME_FILE = {
    "same": (str, str),
    "other-case": (str.upper, str),
    "double-slash": (lambda d: d.replace("/", "//"), str),
    "dot-part": (lambda d: d + "./", str),
    "trailing-dot": (str, lambda path: path + "."),
}


@pytest.mark.parametrize("spelling", SAME_FILE.values(), ids=SAME_FILE.keys())
def test_archives_of_one_cache_path_are_never_fetched_at_once(wine, workdir, tmp_path, http_server,
                                                              make_repo, spelling):
    # p01 lists p00's archive (the second time, in another spelling of the
    # same file in the cache): fetched once, as one at a time, and taken
    # from the cache for the other.
    repo = make_repo(tmp_path / "www" / "dist", packages(4))
    shared = repo.archive("p00")
    directory, whole = spelling
    other = whole(directory("release/p00/") + shared.rel.split("/", 2)[2])
    ini = repo.ini_path.read_text(encoding="cp1251")
    ini = ini.replace(f"install: {repo.archive('p01').rel} {repo.archive('p01').size} "
                      f"{repo.archive('p01').md5}", f"install: {other} {shared.size} {shared.md5}")
    repo.ini_path.write_text(ini, encoding="cp1251")
    rels = [repo.archive(f"p{i:02d}").rel for i in range(4)]
    routes = held_replies(tmp_path / "www" / "dist", rels, 0.4)
    routes["/dist/" + other] = routes["/dist/" + shared.rel]
    web = http_server(tmp_path / "www", routes=routes)
    run, log = run_unattended(wine, workdir, web.url + "dist")
    assert run.returncode == 0, log[-3000:]
    assert installed(wine) == ["p00", "p01", "p02", "p03"]
    requests = [p for p in web.paths() if ".tar" in p]
    assert len(requests) == 3 and "/dist/" + shared.rel in requests, requests
    assert log.count("Downloaded ") == 3, log


def test_ftp_logs_in_once_per_stream(wine, workdir, tmp_path, ftp_server, make_repo):
    repo = make_repo(tmp_path / "ftp" / "dist", packages(9))
    ftp = ftp_server(tmp_path / "ftp")
    site = ftp.url + "dist"
    for connections, logins in ((1, (2, 2)), (3, (2, 4))):
        ftp.commands.clear()
        run, log = run_unattended(wine, workdir, site, f"--connections={connections}")
        assert run.returncode == 0, log[-3000:]
        # One login for the catalogue's step (its connection ends with it),
        # then one per stream of the download; a stream that starts after
        # another ended takes that one's.
        users = [arg for cmd, arg in ftp.commands if cmd == "USER"]
        assert logins[0] <= len(users) <= logins[1], ftp.commands
        assert sorted(name for name in ftp.retrieved() if ".tar" in name) == sorted(
            "/dist/" + repo.archive(f"p{i:02d}").rel for i in range(9))
        assert installed(wine) == [f"p{i:02d}" for i in range(9)]
        # Fresh cache and root for the next round.
        shutil.rmtree(wine.unixpath(CACHE))
        shutil.rmtree(wine.unixpath(ROOT))


def endless_body(conn, body, stopped):
    conn.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
    while not stopped.is_set():
        conn.sendall(b"x" * 65536)


def test_hostile_archives_at_once_stay_bounded(wine, workdir, tmp_path, make_repo):
    hostile = {
        "h-endless-headers": (endless_headers, refused("too many header lines")),
        "h-endless-body": (endless_body, lambda url: f"Transfer of {url} stopped: more than the"),
        "h-binary-status": (status_line(b"\x00\x9c\xffjunk"),
                            refused("no status code in the status line")),
        "h-declares-5GB": (declaring(b"5000000000"), lambda url: "wrong size (10 actual vs "),
        "h-trickle-1": (trickle, lambda url: f"Transfer from {url} too slow"),
        "h-trickle-2": (trickle, lambda url: f"Transfer from {url} too slow"),
    }
    names = sorted(hostile) + ["z-good"]
    repo = make_repo(tmp_path / "www" / "dist",
                     [Package(n, files={f"usr/share/{n}/data": n * 3000}) for n in names])
    routes = {f"/dist/{repo.archive(n).rel}": hostile[n][0] for n in hostile}
    most = {"now": 0, "most": 0}
    server = CountingHostileServer(tmp_path / "www", routes, most)
    site = server.url + "dist"
    try:
        started = time.monotonic()
        run, log = run_unattended(wine, workdir, site, "--connections=3", timeout=200)
        took = time.monotonic() - started
    finally:
        server.stop()
    assert run.returncode == 2, log[-3000:]
    assert installed(wine) == ["z-good"]
    # Beside it only the trickled parts, kept for a later run to continue.
    assert cached_archives(wine) == sorted(
        [repo.archive(n).path.name + ".tmp" for n in ("h-trickle-1", "h-trickle-2")] +
        [repo.archive("z-good").path.name])
    for n, (_, line) in hostile.items():
        assert line(f"{site}/{repo.archive(n).rel}") in log, n
    assert 1 < most["most"] <= 3, most
    # The two trickles run at once, each within the low-speed limit's window.
    assert took < 130, took


class CountingHostileServer(HostileServer):
    """HostileServer that counts the connections open at once: those it
    serves whose client has not closed them. A handler that writes on may
    not see a close at once, so each new connection first checks the others."""

    def __init__(self, directory, routes, most):
        self.most, self.count_lock, self.live = most, threading.Lock(), set()
        super().__init__(directory, routes)

    def _serve(self, conn):
        with self.count_lock:
            self.live = {c for c in self.live if not services.closed_by_client(c)}
            self.live.add(conn)
            self.most["now"] = len(self.live)
            self.most["most"] = max(self.most["most"], len(self.live))
        try:
            super()._serve(conn)
        finally:
            with self.count_lock:
                self.live.discard(conn)
                self.most["now"] = len(self.live)


def held_until(path, release):
    """A route that sends half of the file, then nothing until `release`."""
    data = path.read_bytes()

    def pieces():
        yield data[:len(data) // 2]
        while not release.wait(0.05):
            yield b""
        yield data[len(data) // 2:]

    return lambda _: services.Response(200, pieces(), {"Content-Length": str(len(data))})


def held_mirror(tmp_path, http_server, make_repo, names, route, release):
    """A mirror of packages NAMES (300 kB that do not compress) whose archives
    are served by ROUTE(path, release): the repository, server and site."""
    repo = make_repo(tmp_path / "www" / "dist",
                     [Package(n, files={f"usr/share/{n}.bin": os.urandom(300_000)})
                      for n in names])
    web = http_server(tmp_path / "www", routes={
        "/dist/" + repo.archive(n).rel: route(repo.archive(n).path, release) for n in names})
    return repo, web, web.url + "dist"


def start_download(wine, site):
    """An interactive advanced install from SITE, clicked on past the
    chooser: the running setup and its sheet on the progress page."""
    proc, sheet = harness.to_connection_page(wine, ["-a", "-R", ROOT, "-l", CACHE, "-s", site])
    sheet.click(NEXT)
    wait_page(sheet, 213, timeout=60)
    harness.next_past_summary(sheet)
    wait_page(sheet, 216)
    return proc, sheet


def test_cancel_stops_every_transfer_and_a_rerun_continues_them(wine, workdir, tmp_path,
                                                                 http_server, make_repo):
    names = ["big-a", "big-b", "big-c"]
    release = threading.Event()
    repo, web, site = held_mirror(tmp_path, http_server, make_repo, names, held_until, release)
    try:
        proc, sheet = start_download(wine, site)
        wait_until(lambda: sum(".tar" in p for p in web.paths()) == 3, 30,
                   what="all three archives being fetched")
        wait_until(lambda: all(any(p.stat().st_size for p in wine.unixpath(CACHE).rglob(
            repo.archive(n).path.name + ".tmp")) for n in names), 30,
            what="a part of each archive in the cache")
        sheet.click(2)  # Cancel
        box = wine.helper.wait_message_box()
        box.click(IDYES)
        assert proc.wait(60) == 0
    finally:
        release.set()
    # Only partial .tmp files: no archive is in place.
    cached = cached_archives(wine)
    assert cached and all(name.endswith(".tmp") for name in cached), cached
    log = harness.read_ansi(wine.unixpath(ROOT) / "var" / "log" / "setup.log.full")
    lines = log_lines(log)
    assert "User cancelled setup during the download" in lines
    assert lines[-1] == "Ending ferrix install"
    # Each archive's fetch line is in the log though its fetch never ended.
    for n in names:
        assert any(line.startswith(f"get_url_to_file {site}/{repo.archive(n).rel}")
                   for line in lines), n

    # The rerun asks for the rest of each partial copy.
    kept = {}
    for n in names:
        (tmp,) = wine.unixpath(CACHE).rglob(repo.archive(n).path.name + ".tmp")
        kept["/dist/" + repo.archive(n).rel] = tmp.stat().st_size
    web.routes = {route: services.ranged((tmp_path / "www" / route.lstrip("/")).read_bytes())
                  for route in kept}
    web.requests.clear()
    run, log = run_unattended(wine, workdir, site)
    assert run.returncode == 0, log[-3000:]
    assert installed(wine) == names
    assert cached_archives(wine) == sorted(repo.archive(n).path.name for n in names)
    asked = {r.path: r.headers.get("range") for r in web.requests if ".tar" in r.path}
    assert asked == {route: f"bytes={size}-" for route, size in kept.items()}
    for n in names:
        assert (wine.unixpath(CACHE) / url_escape(site) / repo.archive(n).rel).read_bytes() == (
            repo.archive(n).path.read_bytes())


def partial_sizes(wine):
    """The sizes of the .tmp files in the cache, by file name."""
    return {p.name: p.stat().st_size for p in wine.unixpath(CACHE).rglob("*.tmp")}


@pytest.mark.parametrize("server", ["trickling", "silent"])
def test_cancel_question_holds_every_stream_and_no_lets_them_finish(wine, workdir, tmp_path,
                                                                    http_server, make_repo,
                                                                    server):
    # Trickling servers keep every stream reading, so each must stop at its
    # next report; silent ones keep them all in a read, so the question is
    # logged by the first report after it, outside that fetch's lines.
    from test_cancel import QUESTION, held_archive
    route = held_archive if server == "trickling" else held_until
    names = ["big-a", "big-b", "big-c"]
    release = threading.Event()
    repo, web, site = held_mirror(tmp_path, http_server, make_repo, names, route, release)
    try:
        proc, sheet = start_download(wine, site)
        half = {repo.archive(n).path.name + ".tmp": repo.archive(n).size // 3 for n in names}
        wait_until(lambda: all(partial_sizes(wine).get(name, 0) >= size
                               for name, size in half.items()), 30,
                   what="all three archives partly fetched")
        if server == "trickling":
            before = partial_sizes(wine)
            wait_until(lambda: all(size > before[name]
                                   for name, size in partial_sizes(wine).items()), 20,
                       what="every stream reading")
        sheet.click(2)  # Cancel
        box = wine.helper.wait_message_box()
        time.sleep(1.5)  # a stream reads on until its next report
        held = partial_sizes(wine)
        time.sleep(1.5)
        assert partial_sizes(wine) == held, "a stream read on while the question was up"
        box.click(harness.IDNO)
        box.wait_gone()
        release.set()
        wait_page(sheet, 219, timeout=120)
        sheet.click(0x3025)  # Finish
        assert proc.wait(60) == 0
    finally:
        release.set()
    assert installed(wine) == names
    assert cached_archives(wine) == sorted(repo.archive(n).path.name for n in names)
    log = harness.read_ansi(wine.unixpath(ROOT) / "var" / "log" / "setup.log.full")
    assert log.count("mbox yesno: " + QUESTION) == 1, log
    spans, _ = archive_blocks(log, site, [repo.archive(n).rel for n in names])
    question = log_lines(log).index("mbox yesno: " + QUESTION)
    assert not any(first < question < last for first, last in spans.values()), (question, spans)
