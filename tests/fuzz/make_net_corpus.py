#!/usr/bin/python3
"""Seeds for the http and ftp fuzz targets: replies recorded from real
servers on the loopback interface (Python's http.server, pyftpdlib), plus
the replies those servers do not give (credentials asked for, a proxy's
500 for an FTP login, 421, multi-line replies, transfers broken off or
continued). A seed holds one connection's bytes after another, separated by
form feeds, in the order the fetcher connects; an ftp seed starts with the
partial copies of its two fetches (four bytes)."""

import functools
import http.server
import socket
import sys
import tempfile
import threading
from pathlib import Path

out = Path(sys.argv[1])
BODY = b"setup-timestamp: 1000\nsetup-version: 2.579\n\n@ bash\nversion: 3.2-1\n"


def raw_http(port, path):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(f"GET {path} HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    return data


def http_seeds(directory):
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=directory)
    http.server.SimpleHTTPRequestHandler.log_message = lambda *args: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    ok = raw_http(port, "/setup.ini")
    missing = raw_http(port, "/nothing")
    moved = raw_http(port, "/kartova")  # a directory without its slash: 301
    listing = raw_http(port, "/kartova/")
    server.shutdown()
    seeds = {
        "ok": ok,
        "not-found": missing,
        "redirect-then-ok": moved + b"\f" + ok,
        "directory-listing": listing,
        "redirect-lower-case": b"HTTP/1.0 302 Found\r\nlocation:    http://other.example/x\r\n\r\n"
                               b"\f" + ok,
        "auth-then-ok": b"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"k\"\r\n\r\n"
                        b"\f" + ok,
        "proxy-auth-then-ftp-login": b"HTTP/1.0 407 Proxy Authentication Required\r\n"
                                     b"Proxy-Authenticate: Basic realm=\"p\"\r\n\r\n\f"
                                     b"HTTP/1.0 500 Login incorrect\r\n\r\n\f" + ok,
        "length-without-space": b"HTTP/1.0 200 OK\r\nContent-Length:12\r\n\r\n" + BODY,
        "nothing": b"",
    }
    return seeds


def partial_copies(catalogue=(0, 0), archive=(0, 0)):
    """The ftp target's first four bytes: each fetch's partial copy, the bytes
    on hand and the whole size (0 0: none, size unknown)."""
    return bytes(catalogue + archive)


def ftp_seeds(directory):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import ThreadedFTPServer
    import logging
    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(directory)
    handler = type("Handler", (FTPHandler,), {"authorizer": authorizer})
    server = ThreadedFTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.1}, daemon=True).start()
    port = server.address[1]

    control = socket.create_connection(("127.0.0.1", port), timeout=10)
    reader = control.makefile("rb")

    def reply():
        lines = b""
        while True:
            line = reader.readline()
            lines += line
            if not line or (line[:3].isdigit() and line[3:4] == b" "):
                return lines

    def command(text):
        control.sendall(text.encode() + b"\r\n")
        return reply()

    script = reply()
    for line in ("USER anonymous", "PASS kartova-setup@", "TYPE I"):
        script += command(line)
    # The catalogue whole, its size asked; the archive continued from byte 10
    # of its partial copy.
    archive_size = (Path(directory) / "release" / "x-1.tar.bz2").stat().st_size
    files = []
    for name, before in (("setup.ini", ["SIZE setup.ini"]), ("release/x-1.tar.bz2", ["REST 10"])):
        pasv = command("PASV")
        script += pasv
        numbers = pasv[pasv.index(b"(") + 1:pasv.index(b")")].split(b",")
        data = socket.create_connection(("127.0.0.1", int(numbers[4]) * 256 + int(numbers[5])))
        for line in before:
            script += command(line)
        script += command("RETR " + name)
        body = b""
        while chunk := data.recv(65536):
            body += chunk
        data.close()
        script += reply()  # 226: the final reply that judges the transfer
        files.append(body)
    script += command("QUIT")
    control.close()
    server.close_all()
    # The data connections come in the order the fetcher opens them.
    recorded = script + b"\f" + files[0] + b"\f" + files[1]
    login = b"220 hi\r\n331 pw\r\n230 in\r\n200 ok\r\n"
    size = str(len(BODY)).encode()
    pasv = b"227 Entering Passive Mode (127,0,0,1,4,1).\r\n"
    return {
        "recorded": partial_copies(archive=(10, archive_size)) + recorded,
        "multi-line-greeting": partial_copies() + b"220-Welcome\r\n220-to the mirror\r\n220 ready\r\n"
                               b"331 password\r\n230 ok\r\n200 binary\r\n" + pasv +
                               b"502 no SIZE\r\n150 here\r\n226 done\r\n\f" + BODY,
        "login-refused-then-credentials": partial_copies() + b"220 hi\r\n530 no anonymous\r\n"
                                          b"331 password\r\n230 in\r\n200 ok\r\n"
                                          b"227 =127,0,0,1,200,7\r\n550 no such file\r\n"
                                          b"550 no such file\r\n",
        "idle-timeout": partial_copies() + login + b"421 timeout\r\n\f" + login +
                        b"227 (127,0,0,1,0,21)\r\n213 " + size + b"\r\n125 go\r\n250 done\r\n\f" + BODY,
        # The first transfer broken off after 20 of the bytes its RETR reply
        # announced; the second file on a new connection, continued from
        # byte 20.
        "broken-off-then-resumed": partial_copies(archive=(20, len(BODY))) + login + pasv +
                                   b"502 no SIZE\r\n150 Opening BINARY mode data connection for "
                                   b"setup.ini.bz2 (" + size + b" bytes).\r\n426 Connection closed; "
                                   b"transfer aborted.\r\n\f" + BODY[:20] + b"\f" + login + pasv +
                                   b"350 Restarting at 20.\r\n150 here\r\n226 done\r\n\f" +
                                   BODY[20:],
        # A size that does not match, and a final reply meant for no command.
        "size-mismatch": partial_copies(archive=(5, len(BODY))) + login + pasv + b"213 100\r\n"
                         b"150 here\r\n226 done\r\n" + pasv + b"554 no restarts\r\n"
                         b"125 go\r\n331 what?\r\n\f" + BODY + b"\f" + BODY,
    }


with tempfile.TemporaryDirectory() as tree:
    Path(tree, "setup.ini").write_bytes(BODY)
    Path(tree, "kartova").mkdir()
    Path(tree, "kartova", "setup.ini.bz2").write_bytes(b"BZh9")
    Path(tree, "release").mkdir()
    Path(tree, "release", "x-1.tar.bz2").write_bytes(b"BZh91AY&SY" + bytes(b for b in range(64) if b != 12))
    for target, seeds in (("http", http_seeds(tree)), ("ftp", ftp_seeds(tree))):
        (out / target).mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (out / target / name).write_bytes(data)
