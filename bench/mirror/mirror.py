"""The mirror benchmark (see bench/mirror/run)."""

import os
import random
import subprocess
import sys

import winebench as wb

sys.path.insert(0, str(wb.TOP / "tests" / "e2e"))
from packages import Package, make_repo  # noqa: E402

ARCHIVES = 40
DELAY_MS = 50
CAP = 5_000_000  # bytes per second and connection
DEFAULT_CONNECTIONS = int(os.environ.get("BENCH_MIRROR_DEFAULT_CONNECTIONS", 4))
TIMEOUT = 600
STAMP = "mirror-v1"


def make_distribution(site):
    """40 packages in Base, each one file of 2-4 MB of random bytes as .tar.gz
    (random bytes do not shrink: the archives are as large as their data)."""
    if (site / "stamp").is_file() and (site / "stamp").read_text() == STAMP:
        return
    subprocess.run(["rm", "-rf", str(site)])
    rng = random.Random(21)
    packages = [Package(f"pkg{i:02d}", compression="gz",
                        files={f"usr/share/pkg{i:02d}/data.bin": rng.randbytes(
                            rng.randint(2_000_000, 4_000_000))}) for i in range(ARCHIVES)]
    make_repo(site, packages)
    (site / "stamp").write_text(STAMP)


def archive_bytes(site):
    return sum(p.stat().st_size for p in site.glob("release/*/*.tar.gz"))


def accepts_connections(session):
    """Whether setup.exe knows --connections: an unknown option ends it with
    exit code 1 before anything is logged; -h after a known one exits 0."""
    run = wb.fresh_directory(session.work / "run")
    code, _ = session.run(["--connections=1", "-h"], cwd=run, timeout=120)
    return code == 0


def install_once(session, server, site, connections):
    """An unattended network install of every package; (seconds, server
    stats), seconds None when it did not install all of them."""
    run = wb.fresh_directory(session.work / "run")
    cache, root = run / "cache", run / "root"
    option = [] if connections is None else [f"--connections={connections}"]
    server.stats()
    subprocess.run(["sync"])
    code, seconds = session.run(["-q", "-a", "-n", *option, "-s", server.url.rstrip("/"), "-l",
                                 session.winpath(cache), "-R", session.winpath(root)],
                                cwd=run, timeout=TIMEOUT)
    stats = server.stats()
    db = root / "etc" / "setup" / "installed.db"
    names = db.read_text().split("\n")[1:] if db.is_file() else []
    whole = all((root / "usr" / "share" / f"pkg{i:02d}" / "data.bin").is_file()
                for i in range(ARCHIVES))
    ok = code == 0 and len([n for n in names if n.strip()]) == ARCHIVES and whole
    return (seconds if ok else None), stats


def main():
    count = wb.runs(3)
    wb.say("load_average_start", wb.load_average())
    work = wb.work_directory("mirror")
    site = work / "dist" / "site"
    make_distribution(site)
    total = archive_bytes(site)
    unthrottled = []
    try:
        with (wb.Session("mirror") as session,
              wb.HttpServer(site, delay_ms=DELAY_MS, rate=CAP) as throttled,
              wb.HttpServer(site) as free):
            parallel = accepts_connections(session)
            # Without the option every run is today's one archive at a time:
            # one run per round stands for both figures.
            modes = [1, None] if parallel else [None]
            times = {mode: [] for mode in modes}
            most = {mode: 0 for mode in modes}
            install_once(session, free, site, None)  # warm-up, not counted
            for _ in range(count):
                unthrottled.append(install_once(session, free, site, None)[0])
                for mode in modes:
                    seconds, stats = install_once(session, throttled, site, mode)
                    times[mode].append(seconds)
                    most[mode] = max(most[mode], stats["max_connections"])
    finally:
        subprocess.run(["rm", "-rf", str(work / "run")])
    one = times[1] if parallel else times[None]
    default = times[None]
    ideal_one = total / CAP
    ideal_default = total / (DEFAULT_CONNECTIONS * CAP)
    wb.say("archives", ARCHIVES)
    wb.say("bytes", total)
    wb.say("delay_ms_per_reply", DELAY_MS)
    wb.say("cap_bytes_per_second_per_connection", CAP)
    wb.say("connections_option", "accepted" if parallel else
           "absent (today's one-at-a-time run stands for both figures)")
    failed = sum(t is None for values in [*times.values(), unthrottled] for t in values)
    wb.say("runs", f"{count} rounds, {failed} failed installs")
    wb.say("unthrottled_install_seconds", wb.fmt(wb.median(unthrottled)))
    for name, values, ideal, mode in (("connections_1", one, ideal_one, 1 if parallel else None),
                                      (f"connections_default_{DEFAULT_CONNECTIONS}", default,
                                       ideal_default, None)):
        wb.say(f"{name}_install_seconds", wb.fmt(wb.median(values)))
        wb.say(f"{name}_ideal_seconds", wb.fmt(ideal))
        wb.say(f"{name}_ratio", wb.fmt(wb.median([t / ideal for t in values if t])))
        wb.say(f"{name}_max_connections_seen", most[mode])
    wb.say("status", "ok" if not failed else "some installs failed")
    wb.say("load_average_end", wb.load_average())


if __name__ == "__main__":
    main()
