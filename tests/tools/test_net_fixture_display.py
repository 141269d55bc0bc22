"""unit_net's fixture (tests/unit/net/fixture_servers.py) runs the tests'
dialogs on an X server of its own, on a display no other server holds; a
server that another run left is never used, and stop ends only its own."""

import os
import select
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

FIXTURE = Path(__file__).resolve().parents[1] / "unit" / "net" / "fixture_servers.py"


def alive(pid):
    """Running (a zombie that nobody reaped counts as ended)."""
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def serves(display):
    """An X server answers on ":N" (its socket, or the abstract one)."""
    path = "/tmp/.X11-unix/X" + display.lstrip(":")
    for address in (path, "\0" + path):
        with socket.socket(socket.AF_UNIX) as s:
            try:
                s.connect(address)
                return True
            except OSError:
                pass
    return False


@pytest.fixture
def other_server():
    """An Xvfb that some other run started: its display name."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    assert select.select([read_end], [], [], 20)[0], "Xvfb named no display"
    number = os.read(read_end, 16).decode().strip()
    os.close(read_end)
    yield ":" + number, proc
    proc.terminate()
    proc.wait(10)


def fixture(command, cwd):
    env = {k: v for k, v in os.environ.items() if k != "KARTOVA_WINEPREFIX"}  # no Wine prefix
    return subprocess.run([sys.executable, str(FIXTURE), *command], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=120)


def test_fixture_display_is_its_own_server(tmp_path, other_server):
    other_display, other_proc = other_server
    started = fixture(["start", "--display"], tmp_path)
    try:
        assert started.returncode == 0, started.stdout + started.stderr
        display = (tmp_path / "fixture_display.txt").read_text()
        own = int((tmp_path / "fixture_xvfb.pid").read_text())
        assert display != other_display
        assert alive(own) and serves(display)
    finally:
        stopped = fixture(["stop"], tmp_path)
    assert stopped.returncode == 0
    deadline = time.monotonic() + 10
    while alive(own) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not alive(own) and not serves(display), "the display was the fixture's own server's"
    assert not (tmp_path / "fixture_display.txt").exists()
    assert other_proc.poll() is None and serves(other_display), "another run's server is left alone"
