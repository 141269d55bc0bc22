#!/usr/bin/python3
"""The network benchmarks' HTTP server: serves a directory over HTTP/1.0 on
127.0.0.1 (a free port, printed as the first line of standard output), one
thread per connection, each reply closing its connection.

  http_server.py DIRECTORY [--delay-ms MS] [--rate BYTES_PER_SECOND]

--delay-ms waits that long after each request before the reply starts (a
round trip to a far mirror); --rate caps every connection's body at that many
bytes per second (a mirror's per-connection limit). Without a cap the body
goes out with sendfile(), so the server is not what a fast client measures.
Range requests are answered with 206 and the asked part (bytes=N-), as a
mirror does.

GET /.bench-stats answers with "requests R\\nmax_connections M\\n" for the
requests and the most connections open at once since the last such request,
and starts counting again.
"""

import argparse
import re
import socketserver
import threading
import time
import urllib.parse
from pathlib import Path

CHUNK = 64 * 1024
HEAD_LIMIT = 64 * 1024


class Counters:
    def __init__(self):
        self.lock = threading.Lock()
        self.active = self.most = self.requests = 0

    def opened(self):
        with self.lock:
            self.active += 1
            self.most = max(self.most, self.active)

    def closed(self):
        with self.lock:
            self.active -= 1

    def counted(self):
        with self.lock:
            self.requests += 1

    def take(self):
        with self.lock:
            text = f"requests {self.requests}\nmax_connections {self.most}\n"
            self.requests, self.most = 0, self.active
            return text


def read_head(sock):
    """The request head (up to the empty line) as text, or None."""
    data = b""
    while b"\r\n\r\n" not in data and b"\n\n" not in data:
        piece = sock.recv(4096)
        if not piece or len(data) > HEAD_LIMIT:
            return None
        data += piece
    return data.decode("latin-1")


def make_handler(root, delay, rate, counters):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            counters.opened()
            try:
                self.request.settimeout(120)
                self.serve_one()
            except OSError:
                pass
            finally:
                counters.closed()

        def send_head(self, status, length=0, extra=""):
            reason = {200: "OK", 206: "Partial Content", 404: "Not Found", 400: "Bad Request",
                      416: "Range Not Satisfiable"}[status]
            self.request.sendall((f"HTTP/1.0 {status} {reason}\r\nContent-Length: {length}\r\n"
                                  f"Content-Type: application/octet-stream\r\n{extra}"
                                  "Connection: close\r\n\r\n").encode("latin-1"))

        def serve_one(self):
            head = read_head(self.request)
            if head is None:
                return
            parts = head.split("\r\n", 1)[0].split()
            if len(parts) < 2 or parts[0] not in ("GET", "HEAD"):
                return self.send_head(400)
            method, target = parts[0], parts[1]
            # The origin form may start with "//" (a site URL ending in "/"
            # joined with "/setup.ini"): a path, not a host.
            path = target.split("?", 1)[0]
            if "://" in path:
                path = urllib.parse.urlsplit(path).path
            if path == "/.bench-stats":
                body = counters.take().encode()
                self.send_head(200, len(body))
                return self.request.sendall(body)
            counters.counted()
            if delay:
                time.sleep(delay)
            local = (root / urllib.parse.unquote(path).lstrip("/")).resolve()
            if root not in local.parents or not local.is_file():
                return self.send_head(404)
            size = local.stat().st_size
            start, status, extra = 0, 200, ""
            wanted = re.search(r"(?im)^range:\s*bytes=(\d+)-\s*$", head)
            if wanted:
                start = int(wanted.group(1))
                if start >= size:
                    return self.send_head(416, 0, f"Content-Range: bytes */{size}\r\n")
                status, extra = 206, f"Content-Range: bytes {start}-{size - 1}/{size}\r\n"
            self.send_head(status, size - start, extra)
            if method == "GET":
                with open(local, "rb") as body:
                    self.send_body(body, start, size - start)

        def send_body(self, body, start, length):
            if not rate:
                self.request.sendfile(body, start, length)
                return
            body.seek(start)
            began, sent = time.monotonic(), 0
            while sent < length:
                piece = body.read(min(CHUNK, length - sent))
                self.request.sendall(piece)
                sent += len(piece)
                ahead = began + sent / rate - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead)

    return Handler


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--delay-ms", type=float, default=0)
    parser.add_argument("--rate", type=float, default=0)
    args = parser.parse_args()
    root = Path(args.directory).resolve()
    counters = Counters()
    server = Server(("127.0.0.1", 0),
                    make_handler(root, args.delay_ms / 1000, args.rate, counters))
    print(server.server_address[1], flush=True)
    server.serve_forever(0.2)


if __name__ == "__main__":
    main()
