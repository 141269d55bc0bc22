"""The download benchmark (see bench/download/run)."""

import hashlib
import os
import subprocess
import time

import winebench as wb

MIB = 1 << 20
SIZE = int(os.environ.get("BENCH_DOWNLOAD_MIB", 200)) * MIB
SMALL = 1024
ARCHIVE = "release/big/big-1.0-1.tar.bz2"
TIMEOUT = 300


def catalogue(rel, size, md5):
    return ("setup-timestamp: 1700000000\nsetup-version: 2.579\n\n@ big\n"
            'sdesc: "one large archive"\ncategory: Base\nversion: 1.0-1\n'
            f"install: {rel} {size} {md5}\n")


def write_site(site, size):
    """<site>/setup.ini with one package whose archive is `size` random bytes."""
    archive = site / ARCHIVE
    if archive.is_file() and archive.stat().st_size == size and (site / "setup.ini").is_file():
        return
    archive.parent.mkdir(parents=True, exist_ok=True)
    digest = hashlib.md5()
    with open(archive, "wb") as out:
        left = size
        while left:
            block = os.urandom(min(left, 4 * MIB))
            digest.update(block)
            out.write(block)
            left -= len(block)
    (site / "setup.ini").write_text(catalogue(ARCHIVE, size, digest.hexdigest()))


def setup_once(session, url, size):
    """One download-only run; its seconds, or None when the archive did not
    arrive whole."""
    run = wb.fresh_directory(session.work / "run")
    cache, root = run / "cache", run / "root"
    subprocess.run(["sync"])
    code, seconds = session.run(["-q", "-a", "-D", "-n", "-s", url, "-l", session.winpath(cache),
                                 "-R", session.winpath(root)], cwd=run, timeout=TIMEOUT)
    got = [p.stat().st_size for p in cache.glob("*/" + ARCHIVE)]
    return seconds if code == 0 and got == [size] else None


def curl_once(work, url):
    out = work / "curl.out"
    out.unlink(missing_ok=True)
    subprocess.run(["sync"])
    started = time.monotonic()
    done = subprocess.run(["curl", "-sS", "--noproxy", "*", "-o", str(out), url + ARCHIVE])
    seconds = time.monotonic() - started
    ok = done.returncode == 0 and out.stat().st_size == SIZE
    out.unlink(missing_ok=True)
    return seconds if ok else None


def main():
    count = wb.runs(5)
    wb.say("load_average_start", wb.load_average())
    work = wb.work_directory("download")
    write_site(work / "www" / "big", SIZE)
    write_site(work / "www" / "small", SMALL)
    rounds = []
    try:
        with wb.Session("download") as session, wb.HttpServer(work / "www") as server:
            big, small = server.url + "big", server.url + "small"
            for number in range(count + 1):  # the first round warms up and is not counted
                startup = setup_once(session, small, SMALL)
                curl = curl_once(work, server.url + "big/")
                setup = setup_once(session, big, SIZE)
                if number:
                    rounds.append((curl, setup, startup))
    finally:
        for leftover in ("run", "curl.out"):
            subprocess.run(["rm", "-rf", str(work / leftover)])
    report(rounds)
    wb.say("load_average_end", wb.load_average())


def report(rounds):
    curl = wb.median([r[0] for r in rounds])
    setup = wb.median([r[1] for r in rounds])
    startup = wb.median([r[2] for r in rounds])
    whole = [r for r in rounds if None not in r]
    wb.say("bytes", SIZE)
    wb.say("runs", f"{len(whole)} of {len(rounds)} complete")
    wb.say("curl_seconds", wb.fmt(curl))
    wb.say("setup_seconds", wb.fmt(setup))
    wb.say("setup_startup_seconds", wb.fmt(startup))
    if curl and setup:
        wb.say("curl_mb_per_second", wb.fmt(SIZE / 1e6 / curl, 1))
        wb.say("setup_mb_per_second", wb.fmt(SIZE / 1e6 / setup, 1))
    if setup and startup and setup > startup:
        wb.say("setup_transfer_mb_per_second", wb.fmt(SIZE / 1e6 / (setup - startup), 1))
    wb.say("ratio", wb.fmt(wb.median([c / s for c, s, _ in whole])))
    wb.say("transfer_ratio", wb.fmt(wb.median([c / (s - u) for c, s, u in whole if s > u])))
    wb.say("status", "ok" if len(whole) == len(rounds) else "some runs failed (see above)")


if __name__ == "__main__":
    main()
