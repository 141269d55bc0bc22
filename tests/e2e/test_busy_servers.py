"""Servers with room for fewer connections than the download's streams
(--connections=4): an HTTP server that answers 503 or 429 (with or without
Retry-After) beyond two replies at once and an FTP server (pyftpdlib's own
per-address limit) that greets a third login with 421; and the same limits
set in real nginx (limit_conn, 503 or 429 with Retry-After) and vsftpd
(max_per_ip, 421 at the greeting). Each refused archive is fetched again
after a wait on fewer connections, and every archive arrives; only a server
that refuses an archive every time leaves it out."""

import email.utils
import os
import re
import threading
import time

import pytest

import services
from packages import Package
from test_parallel import installed, log_lines, packages, run_unattended


class TwoAtOnce:
    """Routes for archives of a server with room for `room` replies at once:
    a request beyond that gets `status` with `headers` instead (a callable
    value is made when the reply is)."""

    def __init__(self, directory, rels, status, headers, room=2):
        self.status, self.headers, self.room = status, headers, room
        self.lock = threading.Lock()
        self.serving = self.most = self.refusals = 0
        self.routes = {"/dist/" + rel: self._route((directory / rel).read_bytes()) for rel in rels}

    def _route(self, data):
        def answer(_):
            with self.lock:
                if self.serving >= self.room:
                    self.refusals += 1
                    return services.Response(self.status, "busy", {
                        name: value() if callable(value) else value
                        for name, value in self.headers.items()})
                self.serving += 1
                self.most = max(self.most, self.serving)
            return services.Response(200, self._body(data), {"Content-Length": str(len(data))})
        return answer

    def _body(self, data):
        # The room is given back before the last bytes go: a client that has
        # them all may ask again at once, before this thread runs on.
        try:
            time.sleep(0.3)  # the other streams come meanwhile
        finally:
            with self.lock:
                self.serving -= 1
        yield data


def busy_lines(log):
    return [line for line in log_lines(log) if line.startswith("Server busy: ")]


def seven_seconds_on():
    """A Retry-After date 7 s after now. The reply's Date may come a second or
    two later on a loaded machine: the wait is then 5 to 7 s, none of them a
    wait of the fallback's 1, 2, 4 s."""
    return email.utils.formatdate(time.time() + 7, usegmt=True)


# (connection, status, headers, the waits the log may name): the server's
# Retry-After (seconds, or a date counted from the reply's Date), else 1 s
# doubled for each refusal of an archive. "IE" fetches through WinINet.
REFUSALS = {
    "503-retry-after": ("Direct", 503, {"Retry-After": "1"}, {1}),
    "503": ("Direct", 503, {}, {1, 2, 4}),
    "429-retry-after": ("Direct", 429, {"Retry-After": "2"}, {2}),
    "503-retry-after-date": ("Direct", 503, {"Retry-After": seven_seconds_on}, {5, 6, 7}),
    "503-retry-after-obsolete-date": ("Direct", 503,
                                      {"Retry-After": "Friday, 31-Dec-99 23:59:59 GMT"},
                                      {1, 2, 4}),
    "wininet-503-retry-after": ("IE", 503, {"Retry-After": "1"}, {1}),
    "wininet-429-retry-after-date": ("IE", 429, {"Retry-After": seven_seconds_on},
                                     {5, 6, 7}),
}


@pytest.mark.parametrize("method,status,headers,waits", REFUSALS.values(), ids=REFUSALS.keys())
def test_http_server_with_room_for_two_gets_every_archive(wine, workdir, tmp_path, http_server,
                                                           make_repo, method, status, headers,
                                                           waits):
    (workdir / "last-connection").write_text(method + "\n")
    repo = make_repo(tmp_path / "www" / "dist", packages(8))
    rels = [repo.archive(f"p{i:02d}").rel for i in range(8)]
    server = TwoAtOnce(tmp_path / "www" / "dist", rels, status, headers)
    web = http_server(tmp_path / "www", routes=server.routes)
    run, log = run_unattended(wine, workdir, web.url + "dist", "--connections=4")
    assert run.returncode == 0, log[-3000:]
    assert installed(wine) == [f"p{i:02d}" for i in range(8)]
    assert server.refusals > 0 and server.most == 2
    lines = busy_lines(log)
    assert len(lines) == server.refusals, lines
    named = {int(re.search(r"\(retry after (\d+) s, on at most \d+ connections to ", line)[1])
             for line in lines}
    assert named <= waits, lines


def test_ftp_server_greeting_a_third_login_with_421_gets_every_archive(wine, workdir, tmp_path,
                                                                      ftp_server, make_repo):
    repo = make_repo(tmp_path / "ftp" / "dist", packages(8))
    ftp = ftp_server(tmp_path / "ftp")
    ftp.server.max_cons_per_ip = 2
    run, log = run_unattended(wine, workdir, ftp.url + "dist", "--connections=4")
    assert run.returncode == 0, log[-3000:]
    assert installed(wine) == [f"p{i:02d}" for i in range(8)]
    assert sorted(n for n in ftp.retrieved() if ".tar" in n) == sorted(
        "/dist/" + repo.archive(f"p{i:02d}").rel for i in range(8))
    assert "ftp > 421 Too many connections from the same IP address." in log
    lines = busy_lines(log)
    assert lines and all("(retry after " in line for line in lines), log[-3000:]


@pytest.mark.parametrize("connections", [1, 4])
def test_archive_a_server_always_refuses_is_left_out_with_a_line(wine, workdir, tmp_path,
                                                                 http_server, make_repo,
                                                                 connections):
    repo = make_repo(tmp_path / "www" / "dist",
                     [Package("a-full", files={"usr/share/a/data": "a\n"}),
                      Package("b-good", files={"usr/share/b/data": "b\n"})])
    full = repo.archive("a-full").rel
    web = http_server(tmp_path / "www", routes={
        "/dist/" + full: services.Response(503, "busy", {"Retry-After": "0"})})
    run, log = run_unattended(wine, workdir, web.url + "dist", f"--connections={connections}")
    assert run.returncode == 2, log[-3000:]
    assert installed(wine) == ["b-good"]
    assert [p for p in web.paths() if p.endswith(full)] == ["/dist/" + full] * 4
    assert len(busy_lines(log)) == 3, log[-3000:]
    assert f"{full} failed: {web.url[:-1]} refused 4 times in a row as busy" in log


def bulky_packages(count):
    """Base packages whose archives take a while at a paced rate (random
    text, which bzip2 does not shrink much)."""
    return [Package(f"p{i:02d}", files={f"usr/share/p{i:02d}/data": os.urandom(60000).hex()})
            for i in range(count)]


# nginx's own per-address limit (limit_conn) with the status it answers
# beyond two connections, and the headers it adds to that reply.
NGINX_LIMITS = {
    "503": ["limit_conn_status 503;"],
    "429-retry-after": ["limit_conn_status 429;", "add_header Retry-After 1 always;"],
}


@pytest.mark.parametrize("limits", NGINX_LIMITS.values(), ids=NGINX_LIMITS.keys())
def test_nginx_with_room_for_two_connections_gets_every_archive(wine, workdir, tmp_path, nginx,
                                                              make_repo, limits):
    make_repo(tmp_path / "www" / "dist", bulky_packages(6))
    web = nginx(tmp_path / "www", ["limit_conn perip 2;", "limit_rate 150k;", *limits])
    run, log = run_unattended(wine, workdir, web.url + "dist", "--connections=4")
    assert run.returncode == 0, log[-3000:]
    assert installed(wine) == [f"p{i:02d}" for i in range(6)]
    refused = [path for path, status in web.requests() if status in (503, 429)]
    assert refused, web.requests()
    assert len(busy_lines(log)) == len(refused), log[-3000:]


def test_vsftpd_with_room_for_two_logins_gets_every_archive(wine, workdir, tmp_path, vsftpd,
                                                           make_repo):
    make_repo(tmp_path / "ftp" / "dist", bulky_packages(6))
    ftp = vsftpd(tmp_path / "ftp", ["max_per_ip=2", "anon_max_rate=150000"])
    run, log = run_unattended(wine, workdir, ftp.url + "dist", "--connections=4")
    assert run.returncode == 0, log[-3000:]
    assert installed(wine) == [f"p{i:02d}" for i in range(6)]
    assert "421 There are too many connections from your internet address." in log, log[-3000:]
    assert busy_lines(log), log[-3000:]
