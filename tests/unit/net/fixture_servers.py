#!/usr/bin/python3
"""Starts (and stops) the real servers the network tests fetch from: FTP
servers on pyftpdlib and tinyproxy proxies, all on 127.0.0.1. Writes
"name port" lines to fixture_servers.txt in the working directory; each
FTP server records the commands it receives in <name>.log, between an
"(open)" and a "(closed)" line for each connection.

    fixture_servers.py start [--display] | stop | run

With --display, start also runs an Xvfb server of its own for the tests'
dialogs, on a display that no other server holds (Xvfb picks it), and
writes its name (":N") to fixture_display.txt; it fails when no server
starts. A server that another run left on some display is never used.
"""
import select
import os
import signal
import socket
import subprocess
import sys
import threading
import time

import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.servers import ThreadedFTPServer

HERE = os.getcwd()
ROOT = os.path.join(HERE, "ftp_root")
PORTS = os.path.join(HERE, "fixture_servers.txt")
PIDFILE = os.path.join(HERE, "fixture_servers.pid")


def test_bytes(n):
    return bytes((i * 7) & 0xFF for i in range(n))


def make_files():
    os.makedirs(os.path.join(ROOT, "pub"), exist_ok=True)
    with open(os.path.join(ROOT, "pub", "one.txt"), "wb") as f:
        f.write(b"first file\n")
    with open(os.path.join(ROOT, "pub", "two.bin"), "wb") as f:
        f.write(test_bytes(100000))


def handler_class(name, **settings):
    log = open(os.path.join(HERE, name + ".log"), "w", buffering=1)
    lock = threading.Lock()

    def record(line):
        with lock:
            log.write(line + "\n")

    class Recording(FTPHandler):
        # "(open)" and "(closed)" mark each connection, so that a test can
        # wait until the server has seen a client go.
        def on_connect(self):
            record("(open)")

        def on_disconnect(self):
            record("(closed)")

        def pre_process_command(self, line, cmd, arg):
            record(cmd)
            return super().pre_process_command(line, cmd, arg)

    for key, value in settings.items():
        setattr(Recording, key, value)
    return Recording


def ftp_server(name, anonymous=True, **settings):
    authorizer = DummyAuthorizer()
    authorizer.add_user("joe", "secret", ROOT, perm="elr")
    if anonymous:
        authorizer.add_anonymous(ROOT)
    handler = handler_class(name, authorizer=authorizer, **settings)
    server = ThreadedFTPServer(("127.0.0.1", 0), handler, ioloop=IOLoop())
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.socket.getsockname()[1]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def tinyproxy(name, auth):
    port = free_port()
    conf = os.path.join(HERE, name + ".conf")
    with open(conf, "w") as f:
        f.write("Port %d\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
                "MaxClients 20\nDisableViaHeader Yes\nLogLevel Info\n"
                "LogFile \"%s\"\n" % (port, os.path.join(HERE, name + ".log")))
        if auth:
            f.write("BasicAuth pu pp\n")
    proc = subprocess.Popen(["tinyproxy", "-d", "-c", conf],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return port, proc


def wait_listening(port):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)


def run():
    logging.basicConfig(level=logging.WARNING)
    make_files()
    ports = {
        "ftp_main": ftp_server("ftp_main"),
        "ftp_users": ftp_server("ftp_users", anonymous=False),
        "ftp_masq": ftp_server("ftp_masq", masquerade_address="10.123.45.67"),
        "ftp_greet": ftp_server(
            "ftp_greet",
            banner="Kartova test server with a greeting long enough for several lines\r\n"
                   "220-second line of the greeting"),
        "ftp_idle": ftp_server("ftp_idle", timeout=1),
    }
    procs = []
    for name, auth in (("proxy_plain", False), ("proxy_auth", True)):
        ports[name], proc = tinyproxy(name, auth)
        procs.append(proc)
    for port in ports.values():
        wait_listening(port)
    with open(PORTS + ".new", "w") as f:
        for name, port in ports.items():
            f.write("%s %d\n" % (name, port))
    os.replace(PORTS + ".new", PORTS)

    def stop(*_):
        for proc in procs:
            proc.terminate()
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    while True:
        time.sleep(3600)


XPIDFILE = os.path.join(HERE, "fixture_xvfb.pid")
DISPLAYFILE = os.path.join(HERE, "fixture_display.txt")


def start_display():
    """Starts Xvfb on a free display of its choosing: the display's name, or
    None (with the reason printed) when no server came up."""
    log = open(os.path.join(HERE, "fixture_xvfb.log"), "w")
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                             "-screen", "0", "1024x768x24"], stdout=log, stderr=log,
                            pass_fds=(write_end,), start_new_session=True)
    os.close(write_end)
    with open(XPIDFILE, "w") as f:
        f.write(str(proc.pid))
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        if select.select([read_end], [], [], 0.1)[0]:
            piece = os.read(read_end, 16)
            if not piece:
                break  # the server ended without naming a display
            number += piece
    os.close(read_end)
    if not number.strip().isdigit():
        print("Xvfb started no display (see %s)" % log.name)
        return None
    display = ":" + number.strip().decode()
    with open(DISPLAYFILE, "w") as f:
        f.write(display)
    return display


def start_prefix(display):
    """The tests run in a Wine prefix of their own: a prefix's desktop keeps
    the display of the process that first opened it, and other test binaries
    run without one."""
    prefix = os.environ.get("KARTOVA_WINEPREFIX")
    if not prefix:
        return
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        source = os.path.join(os.path.dirname(HERE), "wineprefix")
        if os.path.exists(os.path.join(source, "system.reg")):
            subprocess.call(["cp", "-a", source, prefix + ".new"])
            os.rename(prefix + ".new", prefix)
    env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all")
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        subprocess.call(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, start_new_session=True)
    # Detached from the test run's output, which it would otherwise hold open.
    subprocess.call(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    start_new_session=True)
    # Start the prefix's services (and its desktop) now, on the display.
    if display is not None:
        env["DISPLAY"] = display
    try:
        subprocess.call(["wine", "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                        start_new_session=True, timeout=240)
    except subprocess.TimeoutExpired:
        pass


def stop_prefix():
    prefix = os.environ.get("KARTOVA_WINEPREFIX")
    if prefix and os.path.exists(prefix):
        env = dict(os.environ, WINEPREFIX=prefix)
        subprocess.call(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)


def start():
    stop()
    display = None
    if sys.argv[2:] == ["--display"]:
        display = start_display()
        if display is None:
            stop()
            return 1
    start_prefix(display)
    pid = os.fork()
    if pid == 0:
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
        run()
    with open(PIDFILE, "w") as f:
        f.write(str(pid))
    # Generous: on a loaded machine starting the servers takes a while.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if os.path.exists(PORTS):
            return 0
        time.sleep(0.05)
    return 1


def stop():
    stop_prefix()
    for pidfile in (PIDFILE, XPIDFILE):
        if os.path.exists(pidfile):
            try:
                os.kill(int(open(pidfile).read()), signal.SIGTERM)
            except (OSError, ValueError):
                pass
            os.remove(pidfile)
    for name in (PORTS, DISPLAYFILE):
        if os.path.exists(name):
            os.remove(name)
    return 0


if __name__ == "__main__":
    sys.exit({"start": start, "stop": stop, "run": run}[sys.argv[1]]())
