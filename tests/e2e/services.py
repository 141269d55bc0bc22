"""Network services for the end-to-end tests, each on 127.0.0.1 with a free port."""

import base64
import contextlib
import ftplib
import http.client
import http.server
import logging
import os
import re
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from pathlib import Path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def closed_by_client(conn):
    """Whether the peer of a served connection has closed it (the server's
    side may not have seen it yet: its handler is still finishing). Never
    waits: the handler may take the bytes that made the socket readable
    before the peek, and the plain socket's peek reads below any TLS."""
    try:
        return socket.socket.recv(conn, 1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False  # open, nothing to read
    except (OSError, ValueError):  # ValueError: closed meanwhile (its fd is -1)
        return True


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
    """A scripted answer: status, headers and body (bytes or str, or an
    iterable of bytes sent piece by piece; give its Content-Length then)."""

    status: int = 200
    body: bytes = b""
    headers: dict = field(default_factory=dict)


def ranged(data, content_range=None, rest=None):
    """A route serving `data` as a mirror that honours ranges does: a request
    with "Range: bytes=N-" gets a 206 with data[N:] and "Content-Range: bytes
    N-LAST/SIZE", any other the whole. content_range(n, size) and rest(n)
    replace that header's value and that body (a server that gets it
    wrong)."""
    def answer(req):
        match = re.fullmatch(r"bytes=(\d+)-", req.headers.get("range", ""))
        if not match or int(match.group(1)) >= len(data):
            return Response(200, data)
        n = int(match.group(1))
        value = (content_range or (lambda n, size: f"bytes {n}-{size - 1}/{size}"))(n, len(data))
        return Response(206, rest(n) if rest else data[n:], {"Content-Range": value})

    return answer


class HttpServer:
    """Serves a directory over HTTP/1.0 (HTTP/1.1 with keep_alive, keeping
    connections open between requests as most real servers do) and records
    every request.

    routes maps a request path to a Response (or a callable taking the Request
    and returning a Response or None to fall back to the directory).
    most_connections is the most connections that were open at once."""

    def __init__(self, directory, routes=None, keep_alive=False):
        self.directory = Path(directory)
        self.routes = dict(routes or {})
        self.requests = []
        self.live = set()  # the connections served whose client has not closed them
        self.most_connections = 0
        self.count_lock = threading.Lock()
        owner = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            protocol_version = "HTTP/1.1" if keep_alive else "HTTP/1.0"

            def __init__(self, *a, **kw):
                super().__init__(*a, directory=str(owner.directory), **kw)

            def setup(self):
                # A handler finishing a reply whose client has read it and
                # gone is no connection of the client's any more.
                with owner.count_lock:
                    owner.live = {c for c in owner.live if not closed_by_client(c)}
                    owner.live.add(self.request)
                    owner.most_connections = max(owner.most_connections, len(owner.live))
                super().setup()

            def finish(self):
                try:
                    super().finish()
                finally:
                    with owner.count_lock:
                        owner.live.discard(self.request)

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
                pieces = None if isinstance(body, bytes) else body
                self.send_response(route.status)
                for k, v in route.headers.items():
                    self.send_header(k, v)
                if not any(k.lower() == "content-length" for k in route.headers):
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.command == "HEAD":
                    return True
                try:
                    for piece in pieces if pieces is not None else [body]:
                        self.wfile.write(piece)
                        self.wfile.flush()
                except ConnectionError:
                    pass  # the client went away (a run that ended part way)
                return True

            def do_GET(self):
                if not self._scripted(self._record()):
                    super().do_GET()

            def do_HEAD(self):
                if not self._scripted(self._record()):
                    super().do_HEAD()

            def do_CONNECT(self):  # never meant for a web server: recorded, refused
                self._record()
                self.send_error(405)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}/"
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True)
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
    only that user and password. With restarts=False it refuses REST (502).
    final_reply(path) may give the reply that ends the transfer of a RETR path
    instead of "226 Transfer complete." (None: that one); cut maps RETR paths to
    the number of bytes sent of them. Both may be changed between runs."""

    def __init__(self, directory, user=None, password=None, restarts=True, final_reply=None,
                 cut=None):
        import io
        from pyftpdlib.authorizers import DummyAuthorizer
        from pyftpdlib.handlers import FileProducer, FTPHandler
        from pyftpdlib.servers import ThreadedFTPServer

        logging.getLogger("pyftpdlib").setLevel(logging.ERROR)
        self.directory = Path(directory)
        self.commands = []  # [(command, argument)], PASS arguments kept as sent
        self.final_reply = final_reply or (lambda path: None)
        self.cut = dict(cut or {})
        authorizer = DummyAuthorizer()
        if user:
            authorizer.add_user(user, password or "", str(self.directory), perm="elr")
        else:
            authorizer.add_anonymous(str(self.directory), perm="elr")
        owner = self

        class Handler(FTPHandler):
            retrieving = None

            def pre_process_command(self, line, cmd, arg):
                owner.commands.append((cmd, arg))
                if cmd == "RETR":
                    self.retrieving = arg
                return super().pre_process_command(line, cmd, arg)

            def ftp_REST(self, line):
                if restarts:
                    return super().ftp_REST(line)
                self.respond("502 Command not implemented.")

            def ftp_RETR(self, file):
                count = owner.cut.get(self.retrieving)
                if count is None or self._restart_position:
                    return super().ftp_RETR(file)
                with open(file, "rb") as whole:
                    part = io.BytesIO(whole.read(count))
                self.push_dtp_data(FileProducer(part, self._current_type), isproducer=True,
                                   file=part, cmd="RETR")
                return file

            def respond(self, resp, *args, **kwargs):
                if resp.startswith("226 Transfer complete") and self.retrieving:
                    resp = owner.final_reply(self.retrieving) or resp
                return super().respond(resp, *args, **kwargs)

        Handler.authorizer = authorizer
        Handler.banner = "test ftp server ready"
        Handler.auth_failed_timeout = 0  # answer a wrong password at once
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


class ServerProcess:
    """A real server program of Debian's started by a test with its own
    configuration: `start` runs it and waits until it listens on `port`;
    `stop` ends it."""

    def start(self, argv, port):
        self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_port(port)
        except RuntimeError:
            self.stop()
            raise

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Squid(ServerProcess):
    """A real caching proxy (squid) with its own configuration, log files and
    password file in `directory`, asking for Basic proxy authorisation (407)
    from user and password. With close_after_reply it closes the client's
    connection after every reply, 407s included (a tunnel lasts until
    either end closes it).

    squid refuses to run as root; a root caller starts it in a user
    namespace in which it is an ordinary user who owns the directory."""

    def __init__(self, directory, user, password, close_after_reply=False):
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        self.port = free_port()
        self.access_log = self.directory / "access.log"
        passwords = self.directory / "passwords"
        hashed = subprocess.run(["openssl", "passwd", "-apr1", password], check=True,
                                capture_output=True, text=True).stdout.strip()
        passwords.write_text(f"{user}:{hashed}\n")
        conf = [
            f"http_port 127.0.0.1:{self.port}",
            f"pid_filename {self.directory / 'squid.pid'}",
            f"cache_log {self.directory / 'cache.log'}",
            f"access_log stdio:{self.access_log}",
            "cache_store_log none",
            f"coredump_dir {self.directory}",
            "netdb_filename none",
            "pinger_enable off",
            "cache deny all",
            "shutdown_lifetime 0 seconds",
            f"auth_param basic program /usr/lib/squid/basic_ncsa_auth {passwords}",
            "auth_param basic realm kartova",
            "acl known proxy_auth REQUIRED",
            "http_access allow known",
            "http_access deny all",
        ]
        if close_after_reply:
            conf.append("client_persistent_connections off")
        self.conf = self.directory / "squid.conf"
        self.conf.write_text("\n".join(conf) + "\n")
        as_user = (["unshare", "--user", "--map-user=65534", "--map-group=65534"]
                   if os.geteuid() == 0 else [])
        self.start([*as_user, "squid", "-N", "-f", str(self.conf)], self.port)
        self.address = f"127.0.0.1:{self.port}"

    def requests(self):
        """(method, URL, status) of each request in the access log, in order
        (e.g. ("CONNECT", "localhost:4433", 407))."""
        if not self.access_log.exists():
            return []
        entries = []
        for line in self.access_log.read_text(errors="replace").splitlines():
            fields = line.split()
            # The start-up probe connects and sends nothing.
            if len(fields) >= 7 and fields[6] != "error:transaction-end-before-headers":
                entries.append((fields[5], fields[6], int(fields[3].rsplit("/", 1)[1])))
        return entries


class SlowRefusingTunnelProxy:
    """A small tunnelling proxy of ours for a timing squid cannot make: it
    answers CONNECT without the right Basic Proxy-Authorization with a 407
    only after `delay` seconds and then closes the connection; with it, it
    opens the tunnel. Every request head is recorded."""

    def __init__(self, user, password, delay=1.0):
        self.auth = basic_auth(user, password)
        self.delay = delay
        self.seen = []  # (method, target, status)
        owner = self

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                head = b""
                while b"\r\n\r\n" not in head:
                    piece = self.request.recv(4096)
                    if not piece:
                        return
                    head += piece
                lines = head.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
                method, target = (lines[0].split() + ["", ""])[:2]
                headers = dict(line.split(": ", 1) for line in lines[1:] if ": " in line)
                if method != "CONNECT":
                    return owner._answer(self.request, method, target, 400)
                if headers.get("Proxy-Authorization") != owner.auth:
                    time.sleep(owner.delay)
                    return owner._answer(self.request, method, target, 407)
                host, port = target.rsplit(":", 1)
                try:
                    upstream = socket.create_connection(
                        ("127.0.0.1" if host == "localhost" else host, int(port)), timeout=30)
                except OSError:
                    return owner._answer(self.request, method, target, 502)
                owner.seen.append((method, target, 200))
                self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                owner._relay(self.request, upstream)

        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.address = f"127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True)
        self.thread.start()

    def _answer(self, sock, method, target, status):
        self.seen.append((method, target, status))
        body = b"proxy authorisation required"
        sock.sendall(f"HTTP/1.1 {status} {http.client.responses.get(status, '')}\r\n"
                     'Proxy-Authenticate: Basic realm="proxy"\r\n'
                     f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n".encode()
                     + body)

    @staticmethod
    def _relay(client, upstream):
        def pump(source, sink):
            try:
                while data := source.recv(65536):
                    sink.sendall(data)
            except OSError:
                pass
            for sock in (source, sink):
                with contextlib.suppress(OSError):
                    sock.shutdown(socket.SHUT_RDWR)

        back = threading.Thread(target=pump, args=(upstream, client), daemon=True)
        back.start()
        pump(client, upstream)
        back.join(30)
        upstream.close()

    def requests(self):
        """(method, target, status) of each request, in order."""
        return list(self.seen)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class HttpFtpProxy:
    """A small HTTP proxy of our own for what tinyproxy cannot do: it fetches
    http:// URLs and also ftp:// URLs (anonymous, or with the user and
    password written in the URL), answering 500 when the FTP login fails.
    With user and password it requires Basic proxy authorisation (407).
    Every request is recorded."""

    def __init__(self, user=None, password=None):
        self.requests = []
        self.auth = basic_auth(user, password) if user else None
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def _answer(self, status, body=b"", headers=()):
                self.send_response(status)
                for k, v in headers:
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                raw = (self.requestline + "\r\n" + str(self.headers)).encode("latin-1")
                owner.requests.append(Request(self.command, self.path, self.request_version,
                                              {k.lower(): v for k, v in self.headers.items()},
                                              raw))
                if owner.auth and self.headers.get("Proxy-Authorization") != owner.auth:
                    return self._answer(407, b"proxy authorisation required",
                                        [("Proxy-Authenticate", 'Basic realm="proxy"')])
                url = urllib.parse.urlsplit(self.path)
                if url.scheme == "ftp":
                    return self._ftp(url)
                if url.scheme == "http":
                    return self._http(url)
                self._answer(400, b"unsupported URL")

            def _http(self, url):
                conn = http.client.HTTPConnection(url.hostname, url.port or 80, timeout=30)
                path = url.path or "/"
                if url.query:
                    path += "?" + url.query
                headers = {k: v for k, v in self.headers.items()
                           if k.lower() not in ("proxy-authorization", "proxy-connection")}
                try:
                    conn.request("GET", path, headers=headers)
                    reply = conn.getresponse()
                    body = reply.read()
                except OSError:
                    return self._answer(502, b"upstream unreachable")
                kept = [(k, v) for k, v in reply.getheaders()
                        if k.lower() not in ("content-length", "connection", "transfer-encoding")]
                self._answer(reply.status, body, kept)

            def _ftp(self, url):
                client = ftplib.FTP()
                try:
                    client.connect(url.hostname, url.port or 21, timeout=30)
                    client.login(urllib.parse.unquote(url.username or "anonymous"),
                                 urllib.parse.unquote(url.password or "proxy@"))
                except ftplib.error_perm:
                    return self._answer(500, b"FTP login failed")
                except OSError:
                    return self._answer(502, b"FTP server unreachable")
                chunks = []
                try:
                    client.retrbinary("RETR " + urllib.parse.unquote(url.path), chunks.append)
                except ftplib.error_perm:
                    return self._answer(404, b"no such file")
                finally:
                    with contextlib.suppress(Exception):
                        client.quit()
                self._answer(200, b"".join(chunks), [("Content-Type", "application/octet-stream")])

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.address = f"127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True)
        self.thread.start()

    def request_lines(self):
        return [f"{r.method} {r.path} {r.version}" for r in self.requests]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def basic_auth(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode("latin-1")).decode()


# ---------------------------------------------------------------- TLS

class TestCA:
    """A certificate authority of one test, made with openssl in `directory`:
    `ca.pem` is its certificate (trust it in a prefix with
    harness.WinePrefix.trust_root or the helper trustroot.exe). server_cert
    issues server certificates: for other host names, or valid at other
    times (an expired one: not_after in the past)."""

    CONFIG = """[ca]
default_ca = test
[test]
database = {dir}/index
new_certs_dir = {dir}
serial = {dir}/serial
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[any]
commonName = supplied
[server]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = ${{ENV::KARTOVA_TEST_SAN}}
[server_crl]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = ${{ENV::KARTOVA_TEST_SAN}}
crlDistributionPoints = URI:${{ENV::KARTOVA_TEST_CRL}}
"""

    def __init__(self, directory, name="Kartova Test CA"):
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        (self.directory / "index").write_text("")
        (self.directory / "serial").write_text("1000\n")
        self.config = self.directory / "ca.cnf"
        self.config.write_text(self.CONFIG.format(dir=self.directory))
        self.key = self.directory / "ca.key"
        self.pem = self.directory / "ca.pem"
        self._openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key,
                      "-out", self.pem, "-days", "30", "-subj", f"/CN={name}",
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        self.issued = 0

    def _openssl(self, *args, env=None):
        subprocess.run(["openssl", *map(str, args)], check=True, capture_output=True, env=env)

    def server_cert(self, host="localhost", not_before=None, not_after=None, crl_url=None):
        """(certificate, key) files for a server named `host` (a DNS name,
        or an IP address given as "IP:127.0.0.1"); validity from not_before
        to not_after (openssl's YYYYMMDDHHMMSSZ), by default a month from now;
        with crl_url, the certificate names that URL as its CRL's."""
        self.issued += 1
        stem = self.directory / f"server{self.issued}"
        key, csr, cert = (stem.with_suffix(s) for s in (".key", ".csr", ".pem"))
        common_name = host.split(":", 1)[-1]
        self._openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                      "-subj", f"/CN={common_name}")
        dates = ["-days", "30"]
        if not_before or not_after:
            dates = ["-startdate", not_before or "20200101000000Z",
                     "-enddate", not_after or "20380101000000Z"]
        san = host if host.startswith("IP:") else f"DNS:{host}"
        env = dict(os.environ, KARTOVA_TEST_SAN=san, KARTOVA_TEST_CRL=crl_url or "")
        self._openssl("ca", "-batch", "-config", self.config, "-cert", self.pem, "-keyfile",
                      self.key, "-in", csr, "-out", cert, "-extensions",
                      "server_crl" if crl_url else "server", "-notext", *dates, env=env)
        return cert, key

    def crl(self, revoked=()):
        """DER bytes of a CRL of this CA that revokes the given certificates."""
        env = dict(os.environ, KARTOVA_TEST_SAN="", KARTOVA_TEST_CRL="")
        for cert in revoked:
            self._openssl("ca", "-config", self.config, "-cert", self.pem, "-keyfile", self.key,
                          "-revoke", cert, env=env)
        pem = self.directory / "crl.pem"
        self._openssl("ca", "-gencrl", "-config", self.config, "-cert", self.pem, "-keyfile",
                      self.key, "-crldays", "30", "-out", pem, env=env)
        der = self.directory / "crl.der"
        self._openssl("crl", "-in", pem, "-outform", "DER", "-out", der)
        return der.read_bytes()


class HttpsServer(HttpServer):
    """HttpServer over TLS with the given certificate and key; its url names
    `host` (localhost: Wine checks the name by DNS name)."""

    def __init__(self, directory, certificate, key, routes=None, host="localhost",
                 keep_alive=False):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(str(certificate), str(key))
        self.tls_errors = []
        super().__init__(directory, routes, keep_alive)
        owner, plain_get_request = self, self.server.get_request

        def get_request():
            sock, address = plain_get_request()
            # The handshake runs on the handler's thread, at its first read.
            return context.wrap_socket(sock, server_side=True,
                                       do_handshake_on_connect=False), address

        def handle_error(request, address):
            owner.tls_errors.append(str(sys.exc_info()[1]))

        self.server.get_request = get_request
        self.server.handle_error = handle_error
        self.url = f"https://{host}:{self.port}/"


class RedirectServer(HttpServer):
    """Answers every request with `status` and Location: target + the
    request's path (without its leading "/"): an http:// site that moved to
    https://, or the reverse."""

    def __init__(self, target, status=301):
        super().__init__(Path("/nonexistent"))
        self.target = target
        self.status = status

        def redirect(req):
            return Response(status, f"moved to {target}",
                            {"Location": target + req.path.lstrip("/")})

        self.routes = _Everything(redirect)


class _Everything(dict):
    def __init__(self, route):
        super().__init__()
        self.route = route

    def get(self, path, default=None):
        return self.route


class Nginx(ServerProcess):
    """nginx from Debian's package serving `root` over HTTP, with its own
    configuration, logs and temporary files in `directory`; `server_lines`
    go into its server block (limits, headers)."""

    def __init__(self, directory, root, server_lines=()):
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        self.port = free_port()
        self.access_log = self.directory / "access.log"
        d = self.directory
        conf = f"""daemon off;
master_process off;
worker_processes 1;
pid {d / 'nginx.pid'};
error_log {d / 'error.log'};
events {{ worker_connections 64; }}
http {{
  access_log {self.access_log};
  client_body_temp_path {d / 'body'};
  proxy_temp_path {d / 'proxy'};
  fastcgi_temp_path {d / 'fastcgi'};
  uwsgi_temp_path {d / 'uwsgi'};
  scgi_temp_path {d / 'scgi'};
  limit_conn_zone $binary_remote_addr zone=perip:1m;
  server {{
    listen 127.0.0.1:{self.port};
    root {root};
    {chr(10).join('    ' + line for line in server_lines)}
  }}
}}
"""
        self.conf = d / "nginx.conf"
        self.conf.write_text(conf)
        self.start(["nginx", "-p", str(d), "-e", str(d / "error.log"), "-c", str(self.conf)],
                   self.port)
        self.url = f"http://127.0.0.1:{self.port}/"

    def requests(self):
        """(path, status) of each request in the access log, in order."""
        if not self.access_log.exists():
            return []
        entries = []
        for line in self.access_log.read_text(errors="replace").splitlines():
            match = re.search(r'"[A-Z]+ (\S+) HTTP/[\d.]+" (\d{3}) ', line)
            if match:
                entries.append((match[1], int(match[2])))
        return entries


class Vsftpd(ServerProcess):
    """vsftpd from Debian's package serving `root` to anonymous users, with its
    own configuration and logs in `directory`; `settings` are more lines of
    vsftpd.conf (limits). The protocol log (`log_ftp_protocol`) records every
    command and reply."""

    def __init__(self, directory, root, settings=()):
        self.directory = Path(directory)
        self.directory.mkdir(parents=True, exist_ok=True)
        empty = self.directory / "empty"
        empty.mkdir(exist_ok=True)
        self.port = free_port()
        self.log = self.directory / "vsftpd.log"
        conf = [
            "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", f"listen_port={self.port}",
            "background=NO", "anonymous_enable=YES", "no_anon_password=YES", f"anon_root={root}",
            "local_enable=NO", "write_enable=NO", "pasv_enable=YES", "pasv_address=127.0.0.1",
            f"secure_chroot_dir={empty}", "seccomp_sandbox=NO", "xferlog_enable=YES",
            "log_ftp_protocol=YES", "vsftpd_log_file=" + str(self.log), "dual_log_enable=NO",
            *settings,
        ]
        self.conf = self.directory / "vsftpd.conf"
        self.conf.write_text("\n".join(conf) + "\n")
        self.start(["vsftpd", str(self.conf)], self.port)
        self.url = f"ftp://127.0.0.1:{self.port}/"

    def log_text(self):
        return self.log.read_text(errors="replace") if self.log.exists() else ""
