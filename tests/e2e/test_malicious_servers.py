"""Hostile HTTP servers through a real unattended network install (-q -a -s):
the compressed catalogue and one package archive come from a server that
never ends its headers, declares absurd sizes, sends garbage status lines or
trickles a byte a second. The run ends in time, the plain catalogue and the
other archives are still used, nothing is written outside the root and the
cache, and the log says what was refused."""

import socket
import threading
import time

import pytest

import harness
from packages import Package

ROOT = r"C:\kroot"
CACHE = r"C:\kcache"
SITE = "dist"


class HostileServer:
    """A plain HTTP/1.0 server on 127.0.0.1 (a free port) that serves files
    from `directory` and answers the paths in `routes` with a behaviour: a
    function (connection, body of the file at that path) that writes what
    it likes."""

    def __init__(self, directory, routes):
        self.directory, self.routes = directory, routes
        self.stopped = threading.Event()
        self.open = set()
        self.lock = threading.Lock()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.2)
        self.url = f"http://127.0.0.1:{self.listener.getsockname()[1]}/"
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.stopped.is_set():
            try:
                conn, _ = self.listener.accept()
            except (socket.timeout, OSError):
                continue
            with self.lock:
                self.open.add(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            conn.settimeout(None)
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 65536:
                piece = conn.recv(4096)
                if not piece:
                    return
                head += piece
            path = head.split(b" ")[1].decode("latin-1")
            file = self.directory / path.lstrip("/")
            body = file.read_bytes() if file.is_file() else None
            if path in self.routes:
                self.routes[path](conn, body, self.stopped)
            elif body is None:
                conn.sendall(b"HTTP/1.0 404 Not Found\r\n\r\n")
            else:
                conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
        except OSError:
            pass  # the installer hung up: what it should do with most of these
        finally:
            with self.lock:
                self.open.discard(conn)
            conn.close()

    def stop(self):
        self.stopped.set()
        self.listener.close()
        with self.lock:
            for conn in self.open:
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


def endless_headers(conn, body, stopped):
    conn.sendall(b"HTTP/1.0 200 OK\r\n")
    while not stopped.is_set():
        conn.sendall(b"X-Filler: more and more header lines\r\n" * 64)


def declaring(length):
    def behaviour(conn, body, stopped):
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %s\r\n\r\nshort body" % length)
    return behaviour


def status_line(line):
    def behaviour(conn, body, stopped):
        conn.sendall(line + b"\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    return behaviour


def trickle(conn, body, stopped):
    conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body))
    for byte in body:
        if stopped.wait(1.0):
            return
        conn.sendall(bytes([byte]))


def refused(reason):
    return lambda url: f"Refused HTTP reply from {url}: {reason}"


def over_limit(size):
    return lambda url: f"Fetch of {url} failed: its size of {size} bytes is over the limit of"


def short_copy(url):
    return "wrong size (10 actual vs "


JUNK = bytes([0x00, 0x9C, 0xFF, 0x13, 0x80]) + b"junk\x7f"
# id, behaviour of the compressed catalogue (None: served), of the archive,
# and the log line each must leave (given the URL).
CASES = [
    ("endless-headers", endless_headers, endless_headers,
     refused("too many header lines"), refused("too many header lines")),
    ("length-4GiB-and-5GB", declaring(b"4294967296"), declaring(b"5000000000"),
     over_limit(4294967296), short_copy),
    ("length-2^64-1", declaring(b"18446744073709551615"), declaring(b"18446744073709551615"),
     refused("Content-Length out of range"), refused("Content-Length out of range")),
    ("binary-status", status_line(JUNK), status_line(JUNK),
     refused("no status code in the status line"), refused("no status code in the status line")),
    ("status-abc-and-empty", status_line(b"HTTP/1.0 abc"), status_line(b""),
     refused("no status code in the status line"), refused("no status code in the status line")),
    ("status-of-1MB", status_line(b"HTTP/1.0 200 " + b"x" * (1 << 20)),
     status_line(b"HTTP/1.0 " + b"9" * (1 << 20)),
     refused("status line too long"), refused("status line too long")),
    # About 60 s: the low-speed limit's window.
    ("trickled-archive", None, trickle,
     None, lambda url: f"Transfer from {url} too slow: fewer than 1024 bytes in 60 s"),
]


def files_outside(wine):
    """Top-level entries of drive C: besides the root, the cache, the working
    directory and Wine's own."""
    own = {"kroot", "kcache", "work", "windows", "users", "ProgramData", "Program Files",
           "Program Files (x86)", "avservice.exe"}
    return sorted(p.name for p in wine.c().iterdir() if p.name not in own)


@pytest.mark.parametrize("case,ini_behaviour,archive_behaviour,ini_line,archive_line", CASES,
                         ids=[c[0] for c in CASES])
def test_hostile_server_fails_only_its_fetches(wine, workdir, tmp_path, make_repo, case,
                                               ini_behaviour, archive_behaviour, ini_line,
                                               archive_line):
    repo = make_repo(tmp_path / "www" / SITE, [
        Package("base", files={"etc/base.conf": "base\n"}),
        Package("extra", files={"usr/share/extra/data": "extra\n"}),
    ], compressed_ini=True)
    rel = repo.archive("extra").rel
    routes = {f"/{SITE}/{rel}": archive_behaviour}
    if ini_behaviour:
        routes[f"/{SITE}/setup.ini.bz2"] = ini_behaviour
    server = HostileServer(tmp_path / "www", routes)
    site = server.url + SITE
    try:
        started = time.monotonic()
        run = wine.run_setup(["-q", "-a", "-R", ROOT, "-l", CACHE, "-s", site], cwd=workdir,
                             timeout=150)
        took = time.monotonic() - started
    finally:
        server.stop()
    root, cache = wine.unixpath(ROOT), wine.unixpath(CACHE)
    log = harness.read_ansi(root / "var" / "log" / "setup.log.full")
    assert run.returncode == 2, log[-3000:]  # a chosen archive was left out
    assert "Ending ferrix install" in log

    if ini_line:
        assert ini_line(f"{site}/setup.ini.bz2") in log
    assert archive_line(f"{site}/{rel}") in log
    # The plain catalogue and the harmless archive are used all the same.
    assert (root / "etc" / "base.conf").read_text() == "base\n"
    assert not (root / "usr" / "share" / "extra").exists()
    assert "extra" not in (root / "etc" / "setup" / "installed.db").read_text()
    cached = [p for p in cache.rglob("*") if p.is_file() and p.name.startswith("extra-")]
    if archive_behaviour is trickle:
        # A transfer that broke off leaves its part for a later run to continue.
        (part,) = cached
        assert part.name == repo.archive("extra").path.name + ".tmp"
        assert part.stat().st_size < repo.archive("extra").size
    else:
        assert not cached, cached
    assert files_outside(wine) == []
    assert took < (120 if archive_behaviour is trickle else 60), took


def broken_off_unspaced(fraction):
    """Declares the whole as "Content-Length:N" (no space after the colon,
    as HTTP allows), sends only the first part of it and closes."""
    def behaviour(conn, body, stopped):
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length:%d\r\n\r\n" % len(body)
                     + body[:int(len(body) * fraction)])
    return behaviour


def test_truncated_catalogue_with_an_unspaced_length_is_refused(wine, workdir, tmp_path,
                                                                make_repo):
    # setup.ini alone on the site, broken off before its second package: a
    # run that took the piece as whole would install base and exit 0.
    repo = make_repo(tmp_path / "www" / SITE, [
        Package("base", files={"etc/base.conf": "base\n"}),
        Package("extra", files={"usr/share/extra/data": "extra\n"}),
    ])
    ini = (tmp_path / "www" / SITE / "setup.ini").read_bytes()
    fraction = ini.index(b"@ extra") / len(ini)
    sent = int(len(ini) * fraction)
    server = HostileServer(tmp_path / "www", {f"/{SITE}/setup.ini": broken_off_unspaced(fraction)})
    site = server.url + SITE
    try:
        run = wine.run_setup(["-q", "-a", "-R", ROOT, "-l", CACHE, "-s", site], cwd=workdir,
                             timeout=120)
    finally:
        server.stop()
    log = harness.read_ansi(wine.unixpath(ROOT) / "var" / "log" / "setup.log.full")
    assert run.returncode == 1, log[-3000:]  # no usable catalogue
    assert f"Fetch of {site}/setup.ini failed: it ended after {sent} of {len(ini)} bytes" in log
    assert not (wine.unixpath(ROOT) / "etc" / "base.conf").exists()


def test_archive_broken_off_with_an_unspaced_length_is_kept_for_resume(wine, workdir, tmp_path,
                                                                       make_repo):
    repo = make_repo(tmp_path / "www" / SITE, [
        Package("base", files={"etc/base.conf": "base\n"}),
        Package("extra", files={"usr/share/extra/data": bytes(range(256)) * 400}),
    ])
    extra = repo.archive("extra")
    server = HostileServer(tmp_path / "www", {f"/{SITE}/{extra.rel}": broken_off_unspaced(0.5)})
    site = server.url + SITE
    try:
        run = wine.run_setup(["-q", "-a", "-R", ROOT, "-l", CACHE, "-s", site], cwd=workdir,
                             timeout=120)
    finally:
        server.stop()
    root = wine.unixpath(ROOT)
    log = harness.read_ansi(root / "var" / "log" / "setup.log.full")
    assert run.returncode == 2, log[-3000:]
    assert (root / "etc" / "base.conf").read_text() == "base\n"
    cached = [p for p in wine.unixpath(CACHE).rglob("*")
              if p.is_file() and p.name.startswith("extra-")]
    (part,) = cached
    assert part.name == extra.path.name + ".tmp"
    assert part.read_bytes() == extra.path.read_bytes()[:int(extra.size * 0.5)]
