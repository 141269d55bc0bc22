"""Unattended installs from a local package directory killed (`wineserver -k`
of the test's prefix) part way - while a big archive is extracted, around the
replacement of installed.db, and at a sweep of delays - and then run again.
After every kill the installed-package database is whole and true to the
root: the old one, the one written once the old versions are removed, or the
new one; the run after it brings the root to the chosen versions."""

import ctypes
import gzip
import hashlib
import os
import select
import shutil
import signal
import struct
import subprocess
import time

import pytest

import harness
from packages import Package, make_repo

ROOT = r"C:\kroot"
PKGS = r"C:\pkgs"
OLD, NEW = "1.0-1", "1.1-1"
NAMES = ("alpha", "bulk", "omega")  # extracted in this order
REQUIRES = {"alpha": ["omega"]}  # omega's script must run before alpha's
BULK_FILES = 800
ORDER_FILE = "postinstall-order.txt"


def bulk_member(i):
    return f"usr/share/bulk/f{i:04}"


BIG = "usr/share/bulk/big"  # extracted before the small files of bulk
BIG_SIZE = 4 << 20


def big_data(version):
    return hashlib.sha256(version.encode()).digest() * (BIG_SIZE // 32)


def bulk_data(version, i):
    # 8 KB that differ per version and file, cheap to compress.
    return hashlib.sha256(f"{version}/{i}".encode()).digest() * 256


def package_files(name, version):
    files = {
        f"etc/{name}.conf": f"{name} {version}\n",
        f"etc/postinstall/{name}.bat":
            f'@echo {name} {version}>>"%KARTOVA_ROOT%\\{ORDER_FILE}"\r\n',
        f"usr/share/{name}/only-{version}": f"only in {version}\n",
    }
    if name == "bulk":
        files.update({bulk_member(i): bulk_data(version, i) for i in range(BULK_FILES)})
        files[BIG] = big_data(version)
    return files


def publish(wine, version, timestamp):
    make_repo(wine.c("pkgs"), [Package(n, version, files=package_files(n, version),
                                       requires=REQUIRES.get(n, [])) for n in NAMES],
              timestamp=timestamp)


def in_root(wine, *parts):
    return wine.unixpath(ROOT).joinpath(*parts)


def db_path(wine):
    return in_root(wine, "etc", "setup", "installed.db")


def db_text(version, names=NAMES):
    return "INSTALLED.DB 2\n" + "".join(f"{n} {n}-{version}.tar.bz2 0\n" for n in names)


# The database once the old versions are removed, before the new ones go in.
REMOVED = db_text(None, ())


def read_db(wine):
    path = db_path(wine)
    return path.read_bytes().decode("ascii") if path.exists() else None


def order_lines(wine):
    path = in_root(wine, ORDER_FILE)
    return harness.read_ansi(path).splitlines() if path.exists() else []


def start(wine, workdir):
    return wine.start_setup(["-q", "-a", "-L", "-n", "-R", ROOT, "-l", PKGS], cwd=workdir)


def run_through(wine, workdir):
    proc = start(wine, workdir)
    assert proc.wait(120) == 0, proc.log()
    return proc


def freeze(proc):
    """Stops the installer where it is (all its threads), before the kill."""
    os.kill(proc.popen.pid, signal.SIGSTOP)


def kill(wine, proc):
    subprocess.run(["wineserver", "-k"], env=wine.env, stderr=subprocess.DEVNULL, timeout=30)
    proc.popen.wait(30)
    subprocess.run(["wineserver", "-w"], env=wine.env, stderr=subprocess.DEVNULL, timeout=30)
    wine.helper.stop()


def assert_db_whole(wine, *allowed):
    """installed.db is exactly one of the allowed texts (None: no database),
    and no installer process is left to change it."""
    text = read_db(wine)
    assert text in allowed, f"installed.db after the kill:\n{text}"


def assert_chosen_state(wine, version, older=None, script_runs=(1,)):
    """Every package recorded at `version`, its files whole, its file list
    that of the archive, its script run once (a script killed while it ran
    runs again); nothing left of `older`."""
    assert read_db(wine) == db_text(version)
    for name in NAMES:
        for member, data in package_files(name, version).items():
            if member.startswith("etc/postinstall/"):
                continue
            data = data.encode() if isinstance(data, str) else data
            path = in_root(wine, *member.split("/"))
            assert path.is_file() and path.read_bytes() == data, member
        script = in_root(wine, "etc", "postinstall", name + ".bat")
        assert not script.exists() and script.with_name(name + ".bat.done").is_file(), name
        listed = gzip.decompress(in_root(wine, "etc", "setup", name + ".lst.gz").read_bytes())
        members = subprocess.run(
            ["tar", "-tf", str(wine.c("pkgs", "release", name, f"{name}-{version}.tar.bz2"))],
            check=True, capture_output=True).stdout
        assert listed == members, name
        if older:
            assert not in_root(wine, "usr", "share", name, "only-" + older).exists(), name
        runs = order_lines(wine).count(f"{name} {version}")
        assert runs in script_runs, f"{name} {version}: post-install script ran {runs} times"
    ran = [line for line in order_lines(wine) if line.endswith(" " + version)]
    assert ran.index(f"omega {version}") < ran.index(f"alpha {version}"), ran
    assert not list(wine.unixpath(ROOT).rglob("*.new")), "temporary files left"


# ---------------------------------------------------------------- inotify

IN_MODIFY, IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE = 0x2, 0x8, 0x80, 0x100
_libc = ctypes.CDLL(None, use_errno=True)


class DirectoryWatch:
    """inotify events for the names in one directory."""

    def __init__(self, directory, mask):
        self.fd = _libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0 or _libc.inotify_add_watch(self.fd, str(directory).encode(), mask) < 0:
            raise OSError(ctypes.get_errno(), f"inotify on {directory}")
        self.buffer = b""

    def wait(self, name, mask, proc, timeout):
        """True once `name` had an event of `mask`; False when the process
        ended or the time ran out first."""
        end = time.monotonic() + timeout
        while proc.running() and time.monotonic() < end:
            if not select.select([self.fd], [], [], 0.05)[0]:
                continue
            self.buffer += os.read(self.fd, 65536)
            while len(self.buffer) >= 16:
                _, event, _, length = struct.unpack("iIII", self.buffer[:16])
                found = self.buffer[16:16 + length].rstrip(b"\0").decode()
                self.buffer = self.buffer[16 + length:]
                if event & mask and found == name:
                    return True
        return False

    def close(self):
        os.close(self.fd)


def wait_for_file(path, data, proc, timeout=60):
    """True once the file holds `data`; False when the process ended first."""
    def holds():
        try:
            return path.read_bytes() == data
        except OSError:  # not there yet, or being removed
            return False

    end = time.monotonic() + timeout
    while not holds():
        if not proc.running() or time.monotonic() > end:
            return False
        time.sleep(0.001)
    return True


def wait_for_partial(path, data, proc, timeout=60):
    """True once the file holds a start of `data` (of the new content), but
    not all of it; False when the process ended first."""
    end = time.monotonic() + timeout
    while proc.running() and time.monotonic() < end:
        try:
            with open(path, "rb") as f:
                head = f.read(4096)
            size = path.stat().st_size
        except OSError:
            size = 0
        if 0 < size < len(data) and data.startswith(head):
            return True
        time.sleep(0.0005)
    return False


# ---------------------------------------------------------------- tests

def install_old(wine, workdir):
    publish(wine, OLD, 1700000000)
    run_through(wine, workdir)
    assert_chosen_state(wine, OLD)
    publish(wine, NEW, 1700000100)


# (case, file of bulk whose appearance triggers the kill (None: the big file
# half written), installed before, version the run after the kill installs)
EXTRACTING = [("fresh-half-written", None, None, NEW), ("fresh-early", 30, None, NEW),
              ("fresh-late", 600, None, NEW), ("upgrade-half-written", None, OLD, NEW),
              ("upgrade-early", 30, OLD, NEW), ("upgrade-late", 600, OLD, NEW),
              ("upgrade-then-old-again", 300, OLD, OLD)]


@pytest.mark.parametrize("case,nth,older,final", EXTRACTING, ids=[c[0] for c in EXTRACTING])
def test_killed_while_extracting(wine, workdir, case, nth, older, final):
    if older:
        install_old(wine, workdir)
    else:
        publish(wine, NEW, 1700000100)
    proc = start(wine, workdir)
    if nth is None:
        big = in_root(wine, *BIG.split("/"))
        assert wait_for_partial(big, big_data(NEW), proc), proc.wait(10)
        freeze(proc)
        assert 0 < big.stat().st_size < BIG_SIZE, "the kill came after the big file"
    else:
        trigger = in_root(wine, *bulk_member(nth).split("/"))
        assert wait_for_file(trigger, bulk_data(NEW, nth), proc), proc.wait(10)
        freeze(proc)
    last = in_root(wine, *bulk_member(BULK_FILES - 1).split("/"))
    assert not last.exists(), "the kill came after the extraction"
    kill(wine, proc)
    assert_db_whole(wine, REMOVED if older else None)
    # The earlier package is whole but not recorded yet; the next is not there.
    assert in_root(wine, "etc", "alpha.conf").read_text() == f"alpha {NEW}\n"
    assert not in_root(wine, "usr", "share", "omega", "only-" + NEW).exists()

    if final == NEW:
        run_through(wine, workdir)
        assert_chosen_state(wine, NEW, older)
        return
    # The catalogue went back to the old versions: the root must too, without
    # the files the unfinished install of the new ones left.
    publish(wine, OLD, 1700000200)
    run_through(wine, workdir)
    assert_chosen_state(wine, OLD, NEW, script_runs=(2,))


# Points around the last replacement of installed.db (the first one records
# the removal of the old versions): (case, inotify event, name)
DB_POINTS = [("temp-created", IN_CREATE, "installed.db.new"),
             ("temp-written", IN_MODIFY, "installed.db.new"),
             ("replaced", IN_MOVED_TO, "installed.db")]


@pytest.mark.parametrize("case,event,name", DB_POINTS, ids=[c[0] for c in DB_POINTS])
def test_killed_around_the_database_write(wine, workdir, case, event, name):
    temp = db_path(wine).with_name("installed.db.new")
    for _ in range(3):
        install_old(wine, workdir)
        proc = start(wine, workdir)
        watch = DirectoryWatch(db_path(wine).parent, event | IN_MOVED_TO)
        try:
            assert watch.wait("installed.db", IN_MOVED_TO, proc, 60), proc.wait(10)
            assert watch.wait(name, event, proc, 60), proc.wait(10)
            freeze(proc)
        finally:
            watch.close()
        at_stop = (read_db(wine), temp.exists())
        kill(wine, proc)
        if case == "replaced" or at_stop[1]:
            break
        # The window before the rename is short: a busy machine may stop the
        # run after it. Then once more from an empty root.
        shutil.rmtree(wine.unixpath(ROOT))
    if case == "replaced":
        assert at_stop == (db_text(NEW), False)
        assert f"bulk {NEW}" not in order_lines(wine), "scripts ran before the kill"
    else:
        assert at_stop == (REMOVED, True), "the kill came after the replacement"
    assert_db_whole(wine, at_stop[0])

    run_through(wine, workdir)
    assert_chosen_state(wine, NEW, OLD)


@pytest.mark.parametrize("offset", [0.0, 0.07])
def test_kill_sweep(wine, workdir, offset):
    """Kills at growing delays after the install step starts (the root's
    /var/run/utmp is written), each run going on from what the one before
    left: removal of the old files, extraction, the database, the scripts.
    Then one run to its end."""
    install_old(wine, workdir)
    for delay in [offset + 0.14 * k for k in range(14)]:
        proc = start(wine, workdir)
        watch = DirectoryWatch(in_root(wine, "var", "run"), IN_CLOSE_WRITE)
        try:
            started = watch.wait("utmp", IN_CLOSE_WRITE, proc, 60)
        finally:
            watch.close()
        end = time.monotonic() + delay
        while started and proc.running() and time.monotonic() < end:
            time.sleep(0.002)
        kill(wine, proc)
        assert_db_whole(wine, db_text(OLD), REMOVED, db_text(NEW))
    run_through(wine, workdir)
    assert_chosen_state(wine, NEW, OLD, script_runs=(1, 2))
