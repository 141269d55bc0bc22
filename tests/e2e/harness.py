"""Wine, display and window helpers for the end-to-end tests.

Every test gets its own Wine prefix (a quick copy of a template prepared once),
its own wineserver and, per xdist worker, its own Xvfb display. The fixtures in
conftest.py build these objects; tests use their methods.
"""

import concurrent.futures
import contextlib
import fcntl
import os
import re
import select
import shutil
import subprocess
import tempfile
import threading
import time
import uuid
from dataclasses import dataclass
from pathlib import Path

import pytest

TOP = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("BUILD_DIR", TOP / "build"))
SETUP_EXE = BUILD / "setup.exe"
# The keyed build of the tests: setup.exe trusting one catalogue key made at
# build time, whose private half signs the tests' mirrors.
KEYED_SETUP_EXE = BUILD / "tests" / "setup-keyed.exe"
TEST_CATALOGUE_KEY = BUILD / "tests" / "catalogue-key" / "catalogue-key.pem"
HELPER_EXE = BUILD / "tests" / "wizhelper.exe"
TRUSTROOT_EXE = BUILD / "tests" / "trustroot.exe"
E2E_DIR = BUILD / "e2e"
ARTIFACTS = BUILD / "e2e-artifacts"

ANSI = "cp1251"
CAPTION = "Kartova Setup"
IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
MSGBOX_TEXT_ID = 0xFFFF

# Files of the template's windows directory that are shared by hard link with
# each test prefix: program files Wine only reads. Everything else is copied.
_SHARED_SUFFIXES = {
    ".dll", ".exe", ".drv", ".sys", ".ocx", ".cpl", ".acm", ".tlb", ".ax", ".ds", ".nls",
    ".ttf", ".fon", ".msstyles", ".mui", ".vxd", ".tsp", ".com", ".msi", ".winmd",
    ".dll16", ".exe16", ".drv16", ".mod16",
}


def run_captured(args, timeout, **kw):
    """subprocess.run with output captured through files, not pipes: Wine's
    background processes may inherit the handles, and a pipe would then stay
    open after the program itself has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        r = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                           timeout=timeout, **kw)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, r.returncode, out.read(), err.read())


def wine_env(prefix, display=None):
    env = dict(os.environ)
    env.update(
        WINEARCH="win32",
        WINEPREFIX=str(prefix),
        WINEDEBUG="-all",
        LANG="ru_RU.UTF-8",
        LC_ALL="ru_RU.UTF-8",
        # No Gecko/Mono installers; no Linux menu entries for shortcuts the tests make.
        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
    )
    env.pop("WINESERVER", None)
    if display:
        env["DISPLAY"] = display
    else:
        env.pop("DISPLAY", None)
    return env


def read_ansi(path):
    """A text file written by the program (ANSI code page, text mode) as str,
    with "\r\n" line ends read as "\n"."""
    return Path(path).read_bytes().decode(ANSI).replace("\r\n", "\n")


# The bytes a site's URL has escaped in its directory name in the cache.
_URL_ESCAPES = set(";/?:@=&<>\"#{}|\\^~[]`' %")


def url_escape(text):
    """The local directory's name for a site (as the program escapes it)."""
    return "".join(f"%{b:02x}" if b < 32 or b >= 127 or chr(b) in _URL_ESCAPES else chr(b)
                   for b in text.encode(ANSI))


def _escape(arg):
    return (arg.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


def _unescape(field):
    out, i = [], 0
    table = {"\\": "\\", "n": "\n", "r": "\r", "t": "\t"}
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field) and field[i + 1] in table:
            out.append(table[field[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


# ---------------------------------------------------------------- display

class XDisplay:
    """A private Xvfb server."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def screenshot(self, path):
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["import", "-display", self.name, "-window", "root", str(path)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
        return path

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


# ---------------------------------------------------------------- prefixes

def _stamp():
    version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    return "template-v3 " + version


def _prepare_template(template, display):
    """Creates the template prefix once; later sessions reuse it."""
    E2E_DIR.mkdir(parents=True, exist_ok=True)
    stamp_file = template / ".kartova-template"
    with open(E2E_DIR / "template.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        stamp = _stamp()
        if stamp_file.exists() and stamp_file.read_text() == stamp:
            return template
        shutil.rmtree(template, ignore_errors=True)
        work = template.with_name(template.name + ".tmp")
        shutil.rmtree(work, ignore_errors=True)
        env = wine_env(work, display)
        subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        # Wine links Desktop, Documents, ... to the Linux home: make them the
        # prefix's own folders, so shortcuts made by tests stay in the prefix.
        for folder in (work / "drive_c" / "users").glob("*/*"):
            if folder.is_symlink():
                folder.unlink()
                folder.mkdir()
        # Xvfb runs no window manager: with managed windows Wine waits up to
        # 2 s for one whenever a window is hidden (a message box closing, the
        # program ending). Unmanaged windows do not wait.
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v",
                        "Managed", "/d", "N", "/f"],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        # A crash must end the process, not wait for a click in winedbg's dialog.
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v",
                        "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f"],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL, timeout=60)
        (work / ".kartova-template").write_text(stamp)
        work.rename(template)
        return template


def prepare_template(display):
    return _prepare_template(E2E_DIR / "template", display)


def copy_prefix(template, dest):
    """A private prefix: program files hard-linked, the rest copied."""

    def copy(src, dst):
        if "/drive_c/windows/" in src and os.path.splitext(src)[1].lower() in _SHARED_SUFFIXES:
            os.link(src, dst)
        else:
            shutil.copy2(src, dst)

    shutil.copytree(template, dest, symlinks=True, copy_function=copy)


class NotClickable(Exception):
    pass


@dataclass
class Control:
    hwnd: str
    parent: str
    id: int
    visible: bool
    enabled: bool
    checked: int  # -1 for controls that are not buttons
    style: int
    cls: str
    text: str


class Window:
    """A top-level window of the program under test, driven by the helper."""

    def __init__(self, helper, hwnd, pid, cls, caption):
        self.helper, self.hwnd, self.pid, self.cls, self.caption = helper, hwnd, pid, cls, caption

    def __repr__(self):
        return f"Window({self.hwnd} {self.cls!r} {self.caption!r})"

    def _run(self, *args, **kw):
        return self.helper.run(args[0], self.hwnd, *args[1:], **kw)

    def controls(self):
        out = []
        for line in self._run("controls").splitlines():
            f = line.split("\t")
            if f[0] != "control":
                continue
            out.append(Control(f[1], f[2], int(f[3]), f[4] == "1", f[5] == "1",
                               -1 if f[6] == "-" else int(f[6]), int(f[7], 16),
                               _unescape(f[8]), _unescape(f[9])))
        return out

    def control(self, id):
        """The control with that id (a visible one before hidden ones)."""
        found = [c for c in self.controls() if c.id == id]
        if not found:
            raise LookupError(f"{self}: no control {id}")
        return next((c for c in found if c.visible), found[0])

    def texts(self):
        """The texts of all visible controls, in window order."""
        return [c.text for c in self.controls() if c.visible and c.text]

    def text(self, id):
        return _unescape(self._run("text", id).rstrip("\n"))

    def set_text(self, id, text):
        self._run("settext", id, text)

    def click(self, id):
        """Posts BM_CLICK to the button; raises NotClickable while it is hidden
        or disabled (a user could not press it either)."""
        self.helper.run("click", self.hwnd, id, check=False)
        if self.helper.last_returncode == 3:
            raise NotClickable(f"{self}: control {id} is hidden or disabled")
        if self.helper.last_returncode != 0:
            raise RuntimeError(f"{self}: click {id} failed")

    def command(self, id):
        """Posts WM_COMMAND/BN_CLICKED for the control to its parent."""
        self._run("command", id)

    def check(self, id, state=1):
        self._run("check", id, state)

    def select(self, id, index):
        self._run("select", id, index)

    def items(self, id):
        """[(text, selected)] of a combo or list box."""
        out = []
        for line in self._run("items", id).splitlines():
            f = line.split("\t")
            out.append((_unescape(f[3]), f[2] == "1"))
        return out

    def key(self, *names):
        """Posts keys (RETURN, ESCAPE, TAB, SPACE, arrows, single characters) to the focus."""
        self._run("key", *names)

    def focus(self):
        """The id of the control that has the keyboard focus, else None."""
        out = self._run("focus").strip()
        return None if out == "-" else int(out)

    def close(self):
        self._run("close")

    def rect(self, id=None):
        """(left, top, right, bottom) in screen coordinates, of the window or a control."""
        args = ("rect",) if id is None else ("rect", id)
        out = self._run(*args)
        return tuple(int(v) for v in out.split("\t")[1:5])

    def resize(self, width, height):
        """Gives the window a new outer size (SetWindowPos, position kept)."""
        self._run("resize", width, height)

    def min_track_size(self):
        """The minimum tracking size the window answers to WM_GETMINMAXINFO."""
        out = self._run("minmax")
        return tuple(int(v) for v in out.split("\t")[1:3])

    def mouse(self, id, x, y):
        """Posts a left click at client coordinates (x, y) of the control."""
        self._run("mouse", id, x, y)

    def post(self, id, message, wparam=0, lparam=0, to_parent=False):
        """Posts a message to the control (or to its parent window)."""
        self._run("post", id, message, wparam, lparam, *(["parent"] if to_parent else []))

    def drawn(self, id, timeout=10):
        """Repaints a "listview" control and returns what it drew (`Drawing`)."""
        out = self._run("drawn", id, "-T", int(timeout * 1000), timeout=timeout + 10)
        return Drawing(out)

    def wait_gone(self, timeout=10):
        self.helper.run("gone", self.hwnd, "-T", int(timeout * 1000), check=False,
                        timeout=timeout + 10)
        return not self.exists()

    def exists(self):
        return any(w.hwnd == self.hwnd for w in self.helper.windows())

    @property
    def message(self):
        """The text of a message box."""
        return self.text(MSGBOX_TEXT_ID)


class Drawing:
    """What one complete paint of the chooser's list drew (wizhelper "drawn"):
    `texts` [(x, y, text)], `widths` {(x, y, text): pixel width drawn},
    `bitmaps` [(x, y, resource id)], `header` [(title, width)], `scroll`
    {"h"|"v": (position, maximum, page)}, `size` (client width, height)."""

    def __init__(self, out):
        self.texts, self.bitmaps, self.header, self.scroll = [], [], [], {}
        self.widths = {}
        self.size = (0, 0)
        for line in out.splitlines():
            f = line.split("\t")
            if f[0] == "paint":
                self.size = (int(f[1]), int(f[2]))
            elif f[0] == "scroll":
                self.scroll[f[1]] = (int(f[2]), int(f[3]), int(f[4]))
            elif f[0] == "header":
                self.header.append((_unescape(f[3]), int(f[2])))
            elif f[0] == "text":
                text = (int(f[1]), int(f[2]), _unescape(f[3]))
                self.texts.append(text)
                self.widths[text] = int(f[4])
            elif f[0] == "bitmap":
                self.bitmaps.append((int(f[1]), int(f[2]), int(f[3])))

    def rows(self):
        """{y: [texts left to right]} of the drawn texts."""
        rows = {}
        for x, y, text in sorted(self.texts, key=lambda t: (t[1], t[0])):
            rows.setdefault(y, []).append(text)
        return rows

    def find(self, text):
        """(x, y) of the first drawn text equal to `text`, else None."""
        return next(((x, y) for x, y, t in self.texts if t == text), None)


class Helper:
    """Runs wizhelper.exe commands in a prefix, through one long-running
    `wizhelper serve` process (a Wine process start per command would cost
    ~0.1 s)."""

    def __init__(self, prefix):
        self.prefix = prefix
        self._proc = None
        self._buffer = b""
        self.last_returncode = None

    def _server(self):
        if self._proc is None or self._proc.poll() is not None:
            self._proc = subprocess.Popen(["wine", str(HELPER_EXE), "serve"], env=self.prefix.env,
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL)
            self._buffer = b""
        return self._proc

    def stop(self):
        if self._proc is not None:
            with contextlib.suppress(Exception):
                self._proc.stdin.close()
                self._proc.wait(5)
            if self._proc.poll() is None:
                self._proc.kill()
                self._proc.wait(5)
            self._proc.stdout.close()
            self._proc = None

    def _take_reply(self):
        """(code, output, error) when the buffer holds a whole reply, else None."""
        if self._buffer.startswith(b"\x1e"):
            start = 0
        else:
            start = self._buffer.find(b"\n\x1e") + 1
            if start == 0:
                return None
        stop = self._buffer.find(b"\n", start)
        if stop < 0:
            return None
        out, status = self._buffer[:start], self._buffer[start + 1:stop]
        self._buffer = self._buffer[stop + 1:]
        code, _, error = status.decode("utf-8", "replace").partition("\t")
        return int(code), out.decode("utf-8", "replace"), _unescape(error)

    def _reply(self, proc, timeout):
        end = time.monotonic() + timeout
        fd = proc.stdout.fileno()
        while (reply := self._take_reply()) is None:
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            chunk = os.read(fd, 65536)
            if not chunk:
                return None
            self._buffer += chunk
        return reply

    def run(self, *args, check=True, timeout=30):
        args = [str(a) for a in args]
        proc = self._server()
        line = "\t".join(_escape(a) for a in args) + "\n"
        try:
            proc.stdin.write(line.encode("utf-8"))
            proc.stdin.flush()
            reply = self._reply(proc, timeout)
        except OSError:
            reply = None
        if reply is None:
            self.stop()
            raise RuntimeError(f"wizhelper {' '.join(args)}: no answer within {timeout}s")
        self.last_returncode, out, error = reply
        if check and self.last_returncode != 0:
            raise RuntimeError(f"wizhelper {' '.join(args)}: exit {self.last_returncode}: {error}")
        return out

    @staticmethod
    def _window(helper, line):
        f = line.split("\t")
        return Window(helper, f[1], int(f[2]), _unescape(f[4]), _unescape(f[5]))

    def windows(self, visible_only=True):
        out = []
        for line in self.run("windows").splitlines():
            if line.startswith("window\t") and (not visible_only or line.split("\t")[3] == "1"):
                out.append(self._window(self, line))
        return out

    def find_window(self, caption=None, contains=None, cls=None, has_control=None):
        """The first visible top-level window that matches, or None."""
        out = self.run("wait", *self._filter(caption, contains, cls, has_control), "-T", 0,
                       check=False)
        return self._window(self, out.splitlines()[0]) if out.startswith("window\t") else None

    def wait_window(self, caption=None, contains=None, cls=None, has_control=None, timeout=20):
        """Waits for a visible top-level window: exact caption, caption substring,
        window class, and/or a control id it must contain."""
        args = self._filter(caption, contains, cls, has_control)
        out = self.run("wait", *args, "-T", int(timeout * 1000), check=False,
                       timeout=timeout + 20)
        if not out.startswith("window\t"):
            self.prefix.fail_with_state(f"no window {args} within {timeout}s")
        return self._window(self, out.splitlines()[0])

    def wait_message_box(self, caption=CAPTION, timeout=20):
        """Waits for a message box (a dialog with the message text control)."""
        return self.wait_window(caption=caption, cls="#32770", has_control=MSGBOX_TEXT_ID,
                                timeout=timeout)

    @staticmethod
    def _filter(caption, contains, cls, has_control):
        args = []
        if caption is not None:
            args += ["-t", caption]
        if contains is not None:
            args += ["-s", contains]
        if cls is not None:
            args += ["-c", cls]
        if has_control is not None:
            args += ["-i", has_control]
        return args


def wait_until(condition, timeout=10, interval=0.1, what="condition"):
    """Polls until condition() is true; returns its value or fails."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            pytest.fail(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


# A control that only each wizard page has, by page template.
PAGE_MARKERS = {200: 585, 218: 556, 202: 501, 201: 503, 209: 540, 205: 512, 204: 507,
                222: 600, 213: 575, 220: 577, 230: 710, 216: 536, 219: 583}


def current_page(sheet):
    """The page the sheet shows, or a tuple of the candidates when not exactly one."""
    visible = {c.id for c in sheet.controls() if c.visible}
    pages = [page for page, marker in PAGE_MARKERS.items() if marker in visible]
    return pages[0] if len(pages) == 1 else tuple(pages)


def wait_page(sheet, page, timeout=30):
    wait_until(lambda: current_page(sheet) == page, timeout, what=f"page {page}")


SHEET_NEXT = 0x3024


def next_past_summary(sheet, timeout=60):
    """Next on the page that ends the package choice (chooser, express or
    missing-dependency page), then Next on the summary page that follows:
    the work starts."""
    sheet.click(SHEET_NEXT)
    wait_page(sheet, 230, timeout)
    sheet.click(SHEET_NEXT)


def to_connection_page(wine, args, **start):
    """Starts an interactive run of setup.exe with ARGS (START: more of
    start_setup's arguments) and clicks Next on to the connection page: the
    running setup and its sheet."""
    proc = wine.start_setup(args, **start)
    sheet = wine.helper.wait_window(cls="#32770", has_control=PAGE_MARKERS[200], timeout=30)
    for page in (202, 201, 209, 205):
        sheet.click(SHEET_NEXT)
        wait_page(sheet, page)
    return proc, sheet


class SetupProcess:
    """A running (or finished) setup.exe."""

    def __init__(self, prefix, popen, cwd, args, out, err):
        self.prefix, self.popen, self.cwd, self.args = prefix, popen, Path(cwd), args
        self._out, self._err = out, err
        self.returncode = None
        self.stdout = self.stderr = ""

    def wait(self, timeout=60):
        """Waits for the end; on expiry kills the prefix's wineserver and fails."""
        try:
            self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            pass
        if self.popen.returncode is None:
            self.prefix.fail_with_state(f"setup.exe {self.args} did not end within {timeout}s",
                                        cwd=self.cwd)
        for f, attr in ((self._out, "stdout"), (self._err, "stderr")):
            f.seek(0)
            setattr(self, attr, f.read().decode("utf-8", "replace"))
        self.returncode = self.popen.returncode
        return self.returncode

    def running(self):
        return self.popen.poll() is None

    def log(self):
        """setup.log in the working directory (None when missing)."""
        p = self.cwd / "setup.log"
        return read_ansi(p) if p.is_file() else None

    def log_full(self):
        p = self.cwd / "setup.log.full"
        return read_ansi(p) if p.is_file() else None


class WinePrefix:
    """A private Wine prefix with its own wineserver."""

    def __init__(self, path, display, artifacts_name):
        self.path = Path(path)
        self.display = display
        self.env = wine_env(self.path, display.name if display else None)
        self.drive_c = self.path / "drive_c"
        self.helper = Helper(self)
        self.artifacts_name = artifacts_name
        self.processes = []
        self._screenshot_taken = False

    # -- paths
    def c(self, *parts):
        """A path under drive_c (C:\\)."""
        return self.drive_c.joinpath(*parts)

    def winpath(self, path):
        """The Windows form of a Unix path: C:\\... under drive_c, else Z:\\..."""
        path = Path(path).resolve()
        try:
            rel = path.relative_to(self.drive_c.resolve())
            return "C:\\" + str(rel).replace("/", "\\").lstrip(".")
        except ValueError:
            return "Z:" + str(path).replace("/", "\\")

    def unixpath(self, winpath):
        """drive_c path of a C:\\ path."""
        m = re.match(r"^[cC]:[\\/]?(.*)$", winpath)
        if not m:
            raise ValueError(winpath)
        return self.drive_c.joinpath(*[p for p in re.split(r"[\\/]", m.group(1)) if p])

    def workdir(self, name="work"):
        d = self.c(name)
        d.mkdir(parents=True, exist_ok=True)
        return d

    # -- processes
    def start_server(self):
        """Starts the persistent wineserver and Wine's background processes
        (services, desktop), so that none of them holds a test's handles."""
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        subprocess.run(["wine", str(HELPER_EXE), "windows"], env=self.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)

    def run(self, args, cwd=None, timeout=60, check=False):
        """Runs a Windows program to its end; returns the CompletedProcess."""
        try:
            r = run_captured(["wine", *[str(a) for a in args]], env=self.env,
                             cwd=cwd or self.drive_c, timeout=timeout)
        except subprocess.TimeoutExpired:
            r = None
        if r is None:
            self.fail_with_state(f"{args} did not end within {timeout}s", cwd=cwd)
        if check and r.returncode != 0:
            raise subprocess.CalledProcessError(r.returncode, args, r.stdout, r.stderr)
        return r

    def start_setup(self, args=(), cwd=None, exe=SETUP_EXE):
        """Starts setup.exe with arguments in a working directory (default C:\\work)."""
        cwd = Path(cwd) if cwd else self.workdir()
        args = [str(a) for a in args]
        out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        popen = subprocess.Popen(["wine", str(exe), *args], env=self.env, cwd=cwd,
                                 stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        proc = SetupProcess(self, popen, cwd, args, out, err)
        self.processes.append(proc)
        return proc

    def run_setup(self, args=(), cwd=None, timeout=60, exe=SETUP_EXE):
        """Runs setup.exe to its end; fails the test on timeout."""
        proc = self.start_setup(args, cwd, exe)
        proc.wait(timeout)
        return proc

    def trust_root(self, certificate):
        """Makes this prefix (its current user's ROOT store) trust a CA
        certificate file (PEM or DER), with trustroot.exe."""
        run = self.run([TRUSTROOT_EXE, self.winpath(certificate)])
        if run.returncode != 0:
            raise RuntimeError(f"trustroot {certificate}: {run.stderr.decode(errors='replace')}")

    # -- registry
    def reg_export(self, key):
        """{full key name: {value name ('' = default): value}} for a key and
        its subkeys; None when the key does not exist. Values: str (REG_SZ,
        REG_EXPAND_SZ), int (REG_DWORD), bytes (other types)."""
        fd, tmp = tempfile.mkstemp(suffix=".reg", dir=self.drive_c)
        os.close(fd)
        try:
            r = run_captured(["wine", "reg", "export", key, self.winpath(tmp), "/y"],
                             env=self.env, timeout=60)
            if r.returncode != 0:
                return None
            return parse_reg(Path(tmp).read_bytes().decode("utf-16"))
        finally:
            os.unlink(tmp)

    def reg_value(self, key, name=""):
        """One value of a key (None when the key or the value is missing)."""
        keys = self.reg_export(key)
        if not keys:
            return None
        own = next((v for k, v in keys.items() if k.lower() == full_key(key).lower()), {})
        return own.get(name)

    # -- diagnostics
    def screenshot(self, label="screen"):
        if not self.display:
            return None
        path = ARTIFACTS / f"{self.artifacts_name}-{label}.png"
        return self.display.screenshot(path)

    def save_artifacts(self, cwd=None):
        """Screenshot and the working directories' log files, once per test."""
        if self._screenshot_taken:
            return
        self._screenshot_taken = True
        with contextlib.suppress(Exception):
            self.screenshot()
        dirs = {Path(cwd)} if cwd else set()
        dirs |= {p.cwd for p in self.processes}
        for d in dirs:
            for name in ("setup.log", "setup.log.full"):
                src = d / name
                if src.is_file():
                    ARTIFACTS.mkdir(parents=True, exist_ok=True)
                    shutil.copy(src, ARTIFACTS / f"{self.artifacts_name}-{name}")

    def log_tail(self, cwd=None, lines=30):
        dirs = [Path(cwd)] if cwd else []
        dirs += [p.cwd for p in self.processes]
        for d in dirs:
            for name in ("setup.log.full", "setup.log"):
                p = d / name
                if p.is_file():
                    text = read_ansi(p).splitlines()[-lines:]
                    return f"--- {p} (last {len(text)} lines)\n" + "\n".join(text)
        return "--- no log file written"

    def fail_with_state(self, why, cwd=None):
        """Screenshot, kill everything in the prefix, fail with the log tail."""
        self.save_artifacts(cwd)
        windows = ""
        with contextlib.suppress(Exception):
            windows = "\n".join(f"  {w}" for w in self.helper.windows())
        self.kill()
        pytest.fail(f"{why}\nvisible windows:\n{windows or '  (none)'}\n{self.log_tail(cwd)}",
                    pytrace=False)

    def kill(self):
        self.helper.stop()
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        for p in self.processes:
            with contextlib.suppress(Exception):
                p.popen.wait(10)
        with contextlib.suppress(subprocess.TimeoutExpired):
            subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL,
                           timeout=10)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class PrefixPool:
    """Hands out fresh prefixes with their wineserver and Wine's background
    processes already started: while one test runs, the next prefix is
    prepared, and a finished prefix is killed and removed in the background."""

    def __init__(self, template, display):
        self.template, self.display = template, display
        self.root = E2E_DIR / "prefixes"
        self.root.mkdir(parents=True, exist_ok=True)
        self._executor = concurrent.futures.ThreadPoolExecutor(1)
        self._next = None
        self._cleanups = []

    def _make(self):
        path = self.root / f"p-{os.getpid()}-{uuid.uuid4().hex[:8]}"
        copy_prefix(self.template, path)
        prefix = WinePrefix(path, self.display, "prefix")
        prefix.start_server()
        return prefix

    def take(self, name):
        future = self._next or self._executor.submit(self._make)
        prefix = future.result()
        self._next = self._executor.submit(self._make)
        prefix.artifacts_name = name
        (prefix.path / "TEST").write_text(name + "\n")
        return prefix

    def release(self, prefix, keep=False):
        def end():
            prefix.kill()
            if not keep:
                prefix.remove()

        thread = threading.Thread(target=end)
        thread.start()
        self._cleanups.append(thread)

    def close(self):
        if self._next:
            with contextlib.suppress(Exception):
                self.release(self._next.result())
        self._executor.shutdown()
        for thread in self._cleanups:
            thread.join(60)


# ---------------------------------------------------------------- registry files

_REG_KEY = re.compile(r"^\[(.*)\]$")
_REG_VALUE = re.compile(r'^(@|"(?:[^"\\]|\\.)*")=(.*)$')


_ROOTS = {"HKCU": "HKEY_CURRENT_USER", "HKLM": "HKEY_LOCAL_MACHINE",
          "HKCR": "HKEY_CLASSES_ROOT", "HKU": "HKEY_USERS"}


def full_key(key):
    """HKCU\\x -> HKEY_CURRENT_USER\\x (the form of exported key names)."""
    root, _, rest = key.partition("\\")
    root = _ROOTS.get(root.upper(), root)
    return root + ("\\" + rest if rest else "")


def _reg_string(s):
    return re.sub(r"\\(.)", r"\1", s)


def _reg_hex(data):
    return bytes(int(b, 16) for b in re.split(r"[,\s\\]+", data) if b)


def parse_reg(text):
    """Parses the text of a .reg export (REGEDIT4/5)."""
    keys, current, pending = {}, None, ""
    for raw in text.splitlines():
        line = pending + raw.strip()
        if line.endswith("\\"):
            pending = line[:-1]
            continue
        pending = ""
        m = _REG_KEY.match(line)
        if m:
            current = keys.setdefault(m.group(1), {})
            continue
        m = _REG_VALUE.match(line)
        if not m or current is None:
            continue
        name = "" if m.group(1) == "@" else _reg_string(m.group(1)[1:-1])
        data = m.group(2)
        if data.startswith('"'):
            value = _reg_string(data[1:-1])
        elif data.startswith("dword:"):
            value = int(data[6:], 16)
        elif data.startswith("hex(2):"):
            value = _reg_hex(data[7:]).decode("utf-16-le").rstrip("\0")
        elif data.startswith("hex"):
            value = _reg_hex(data.split(":", 1)[1])
        else:
            value = data
        current[name] = value
    return keys
