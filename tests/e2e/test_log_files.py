"""The log files on disk: whole when several download streams end the run
by a fatal error at once, and holding the run's lines while it goes, so a
kill keeps them."""

import re

import harness
from harness import url_escape
from packages import Package

ROOT = r"C:\kroot"
CACHE = r"C:\kcache"
STAMP = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "


def test_fatal_errors_of_streams_at_once_leave_whole_logs(wine, workdir, tmp_path, http_server,
                                                         make_repo):
    # A directory in the way of every archive's part file: each stream's open
    # fails, and each stream ends the run with a fatal box at about the same
    # moment. Repeated, as the race does not show every time.
    names = [f"p{i:02d}" for i in range(8)]
    repo = make_repo(tmp_path / "www" / "dist", [Package(n, files={f"usr/share/{n}/data": n}) for n in names])
    web = http_server(tmp_path / "www")
    site = web.url + "dist"
    site_dir = wine.unixpath(CACHE) / url_escape(site)
    for name in names:
        (site_dir / (repo.archive(name).rel + ".tmp")).mkdir(parents=True)
    logs = wine.unixpath(ROOT) / "var" / "log"
    for attempt in range(6):
        for name in ("setup.log", "setup.log.full"):
            (logs / name).unlink(missing_ok=True)
        run = wine.run_setup(["-q", "-a", "-R", ROOT, "-l", CACHE, "-s", site,
                              "--connections=4"], cwd=workdir, timeout=120)
        assert run.returncode == 1, (attempt, harness.read_ansi(logs / "setup.log.full")[-3000:])
        assert (logs / "setup.log.full").is_file(), (attempt, harness.read_ansi(logs / "setup.log")[-3000:])
        for name in ("setup.log", "setup.log.full"):
            lines = harness.read_ansi(logs / name).splitlines()
            assert re.fullmatch(STAMP + "Ending ferrix install", lines[-1]), (attempt, name, lines[-5:])
            fatal = [line for line in lines if "mbox fatal: Невозможно открыть" in line]
            assert fatal, (attempt, name, lines[-10:])
            assert lines.count(lines[-1]) == 1, (attempt, name)
