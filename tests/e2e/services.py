"""Network services for the end-to-end tests, each on 127.0.0.1 with a free port."""

import base64
import http.server
import logging
import re
import socket
import subprocess
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=10):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


# ---------------------------------------------------------------- HTTP

@dataclass
class Request:
    method: str
    path: str  # as sent on the request line (absolute URL when sent to a proxy)
    version: str
    headers: dict  # lower-case names
    raw: bytes = b""  # request line and headers as received


@dataclass
class Response:
    """A scripted answer: status, headers and body (bytes or str)."""

    status: int = 200
    body: bytes = b""
    headers: dict = field(default_factory=dict)


class HttpServer:
    """Serves a directory over HTTP/1.0 and records every request.

    routes maps a request path to a Response (or a callable taking the Request
    and returning a Response or None to fall back to the directory)."""

    def __init__(self, directory, routes=None):
        self.directory = Path(directory)
        self.routes = dict(routes or {})
        self.requests = []
        owner = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def __init__(self, *a, **kw):
                super().__init__(*a, directory=str(owner.directory), **kw)

            def log_message(self, *args):
                pass

            def _record(self):
                raw = (self.requestline + "\r\n" + str(self.headers)).encode("latin-1")
                req = Request(self.command, self.path, self.request_version,
                              {k.lower(): v for k, v in self.headers.items()}, raw)
                owner.requests.append(req)
                return req

            def _scripted(self, req):
                route = owner.routes.get(req.path)
                if callable(route):
                    route = route(req)
                if route is None:
                    return False
                body = route.body.encode() if isinstance(route.body, str) else route.body
                self.send_response(route.status)
                for k, v in route.headers.items():
                    self.send_header(k, v)
                if not any(k.lower() == "content-length" for k in route.headers):
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)
                return True

            def do_GET(self):
                if not self._scripted(self._record()):
                    super().do_GET()

            def do_HEAD(self):
                if not self._scripted(self._record()):
                    super().do_HEAD()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def paths(self):
        return [r.path for r in self.requests]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


# ---------------------------------------------------------------- FTP

class FtpServer:
    """Serves a directory over FTP (pyftpdlib); records every command.

    Without a user the server accepts anonymous logins only; with one it accepts
    only that user and password."""

    def __init__(self, directory, user=None, password=None):
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FTPHandler
        from pyftpdlib.servers import ThreadedFTPServer

        logging.getLogger("pyftpdlib").setLevel(logging.ERROR)
        self.directory = Path(directory)
        self.commands = []  # [(command, argument)], PASS arguments kept as sent
        authorizer = DummyAuthorizer()
        if user:
            authorizer.add_user(user, password or "", str(self.directory), perm="elr")
        else:
            authorizer.add_anonymous(str(self.directory), perm="elr")
        owner = self

        class Handler(FTPHandler):
            def pre_process_command(self, line, cmd, arg):
                owner.commands.append((cmd, arg))
                return super().pre_process_command(line, cmd, arg)

        Handler.authorizer = authorizer
        Handler.banner = "test ftp server ready"
        self.server = ThreadedFTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.address[1]
        self.url = f"ftp://127.0.0.1:{self.port}/"
        self.thread = threading.Thread(target=self.server.serve_forever,
                                       kwargs={"timeout": 0.2, "handle_exit": False},
                                       daemon=True)
        self.thread.start()

    def retrieved(self):
        return [arg for cmd, arg in self.commands if cmd == "RETR"]

    def stop(self):
        self.server.close_all()
        self.thread.join(5)


# ---------------------------------------------------------------- proxy

class TinyProxy:
    """A real HTTP proxy (tinyproxy) with a generated configuration.

    With user and password it requires Basic proxy authorisation (407)."""

    def __init__(self, directory, user=None, password=None):
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        self.port = free_port()
        self.log_file = self.directory / "tinyproxy.log"
        conf = [
            f"Port {self.port}",
            "Listen 127.0.0.1",
            "Timeout 60",
            f'LogFile "{self.log_file}"',
            "LogLevel Info",
            "MaxClients 50",
            "Allow 127.0.0.1",
            "DisableViaHeader Yes",
        ]
        if user:
            conf.append(f"BasicAuth {user} {password or ''}")
        self.conf = self.directory / "tinyproxy.conf"
        self.conf.write_text("\n".join(conf) + "\n")
        self.proc = subprocess.Popen(["tinyproxy", "-d", "-c", str(self.conf)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_port(self.port)
        except RuntimeError:
            self.stop()
            raise
        self.address = f"127.0.0.1:{self.port}"

    def requests(self):
        """The request lines the proxy received, in order."""
        if not self.log_file.exists():
            return []
        text = self.log_file.read_text(errors="replace")
        return re.findall(r"Request \(file descriptor \d+\): (.*)", text)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def basic_auth(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode("latin-1")).decode()
