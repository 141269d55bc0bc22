"""Shared parts of the benchmarks that run setup.exe under Wine: a private
prefix (a copy of the end-to-end tests' template, with its own wineserver
kept running, so every run pays the same warm Wine start-up) on a private
Xvfb display, the benchmarks' HTTP server, and the "name: value" output."""

import os
import shutil
import statistics
import subprocess
import sys
import time
import urllib.request
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(TOP / "tests" / "e2e"))
import harness  # noqa: E402

BUILD = harness.BUILD
SETUP = Path(os.environ.get("BENCH_SETUP", harness.SETUP_EXE))
SERVER = Path(__file__).resolve().with_name("http_server.py")


def say(name, value):
    print(f"{name}: {value}", flush=True)


def load_average():
    """The 1, 5 and 15 minute load averages, and the processors there are."""
    return " ".join(Path("/proc/loadavg").read_text().split()[:3]) + f" ({os.cpu_count()} cpus)"


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(value, digits=3):
    return "-" if value is None else f"{value:.{digits}f}"


def runs(default):
    return int(os.environ.get("BENCH_RUNS", default))


def work_directory(name):
    """BUILD/bench/NAME, made when missing."""
    path = BUILD / "bench" / name
    path.mkdir(parents=True, exist_ok=True)
    return path


class Session:
    """A private prefix and display for one benchmark, in BUILD/bench/NAME;
    a context manager that stops them at its end."""

    def __init__(self, name):
        self.work = work_directory(name)
        self.display = harness.XDisplay()
        self.prefix = None
        try:
            template = harness.prepare_template(self.display.name)
            path = self.work / "prefix"
            shutil.rmtree(path, ignore_errors=True)
            harness.copy_prefix(template, path)
            self.prefix = harness.WinePrefix(path, self.display, "bench-" + name)
            self.prefix.start_server()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.prefix:
            self.prefix.kill()
            self.prefix.remove()
        self.display.stop()

    def winpath(self, path):
        return self.prefix.winpath(path)

    def start(self, args, cwd, env=None, stderr=subprocess.DEVNULL):
        return subprocess.Popen(["wine", str(SETUP), *[str(a) for a in args]],
                                env=dict(self.prefix.env, **(env or {})), cwd=cwd,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=stderr)

    def run(self, args, cwd, timeout, env=None, stderr=subprocess.DEVNULL):
        """Runs setup.exe to its end: (exit code, wall seconds); (None,
        seconds) when it had to be killed at the time limit."""
        started = time.monotonic()
        proc = self.start(args, cwd, env, stderr)
        try:
            code = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.restart()
            proc.wait(30)
            code = None
        return code, time.monotonic() - started

    def restart(self):
        """Kills everything in the prefix and starts its wineserver again."""
        self.prefix.kill()
        self.prefix.start_server()


def fresh_directory(path):
    path = Path(path)
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path


class HttpServer:
    """bench/common/http_server.py in a process of its own; a context
    manager that stops it at its end."""

    def __init__(self, directory, delay_ms=0, rate=0):
        self.proc = subprocess.Popen(
            [sys.executable, str(SERVER), str(directory), "--delay-ms", str(delay_ms), "--rate",
             str(rate)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline()
        if not line.strip():
            raise RuntimeError("the benchmark's HTTP server did not start")
        self.url = f"http://127.0.0.1:{int(line)}/"

    def stats(self):
        """{"requests": R, "max_connections": M} since the last call."""
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        text = opener.open(self.url + ".bench-stats", timeout=10).read().decode()
        return {k: int(v) for k, v in (line.split() for line in text.splitlines())}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()
