"""The log files on disk: whole when several download streams end the run
by a fatal error at once, and holding the run's lines while it goes, so a
kill keeps them."""

import re

import harness
import test_kill_faults as kills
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


def test_a_run_killed_part_way_leaves_its_lines_so_far(wine, workdir):
    # Killed while the big file of the second package is written: the logs
    # hold the run up to there, though it never reached its end.
    kills.publish(wine, kills.NEW, 1700000100)
    proc = kills.start(wine, workdir)
    big = kills.in_root(wine, *kills.BIG.split("/"))
    assert kills.wait_for_partial(big, kills.big_data(kills.NEW), proc), proc.log()
    kills.freeze(proc)
    kills.kill(wine, proc)

    logs = kills.in_root(wine, "var", "log")
    full = harness.read_ansi(logs / "setup.log.full").splitlines()
    normal = harness.read_ansi(logs / "setup.log").splitlines()
    assert re.fullmatch(STAMP + "Starting ferrix install, version 2.579", full[0]), full[:3]
    assert normal[0] == full[0]
    extracting = [line for line in normal if "Extracting from" in line]
    assert [line.rsplit("/", 1)[-1] for line in extracting] == [
        f"{name}-{kills.NEW}.tar.bz2" for name in ("alpha", "bulk")], extracting
    for member in kills.package_files("alpha", kills.NEW):
        assert f"Installing file frxfile:///{member}" in full, member
    assert not any("Ending ferrix install" in line for line in full + normal)
