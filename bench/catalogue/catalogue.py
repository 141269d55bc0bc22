"""The catalogue benchmark (see bench/catalogue/run)."""

import bz2
import os
import shutil
import subprocess
import time

import make_catalogue
import winebench as wb
from winebench import harness

SIZES = [int(n) for n in os.environ.get("BENCH_CATALOGUE_SIZES", "5000 20000").split()]
CACHED = int(os.environ.get("BENCH_CACHED_ARCHIVES", 200))
NEXT, CANCEL = 0x3024, 2
ADVANCED = 586
CHOOSER = 213
# The local directory's catalogue lies where a network run stores the copy
# from this site.
SITE = "http://mirror.example/kartova"
SITE_DIR = "http%3a%2f%2fmirror.example%2fkartova"
STAMP = f"catalogue-v1 {CACHED}"


class Stuck(Exception):
    pass


def prepare(work, count):
    """www/nN/setup.ini(.bz2) for the network path, local-N/cache for the
    local directory path (the catalogue in the site's directory, and the
    archives the catalogue's cache list names, each of the size it claims)."""
    www, cache = work / "www" / f"n{count}", work / f"local-{count}" / "cache"
    stamp = www / "stamp"
    if stamp.is_file() and stamp.read_text() == STAMP and cache.is_dir():
        return www / "setup.ini.bz2", cache
    shutil.rmtree(www, ignore_errors=True)
    shutil.rmtree(cache.parent, ignore_errors=True)
    text, archives = make_catalogue.make(count, CACHED) if count else (make_catalogue.HEADER, {})
    data = text.encode()
    www.mkdir(parents=True)
    (www / "setup.ini").write_bytes(data)
    (www / "setup.ini.bz2").write_bytes(bz2.compress(data, 9))
    site = cache / SITE_DIR
    site.mkdir(parents=True)
    (site / "setup.ini").write_bytes(data)
    for rel, size in archives.items():
        (site / rel).parent.mkdir(parents=True, exist_ok=True)
        (site / rel).write_bytes(b"\0" * size)
    stamp.write_text(STAMP)
    return www / "setup.ini.bz2", cache


def wait_page(sheet, page, timeout=60):
    """Polls (every 20 ms) until the sheet shows `page`; the time it was seen."""
    end = time.monotonic() + timeout
    while True:
        if harness.current_page(sheet) == page:
            return time.monotonic()
        if time.monotonic() > end:
            raise Stuck(f"page {page} not shown within {timeout} s")
        time.sleep(0.02)


def to_chooser(session, args, cwd, pages):
    """Starts an advanced interactive run, clicks Next through `pages`, and
    clicks once more to start the catalogue step; (launch to chooser,
    catalogue step to chooser) in seconds. Cancels the run at the chooser."""
    started = time.monotonic()
    proc = session.start(args, cwd)
    helper = session.prefix.helper
    try:
        sheet = helper.wait_window(cls="#32770", has_control=harness.PAGE_MARKERS[200],
                                   timeout=60)
        sheet.check(ADVANCED)
        for page in pages:
            sheet.click(NEXT)
            wait_page(sheet, page)
        clicked = time.monotonic()
        sheet.click(NEXT)
        shown = wait_page(sheet, CHOOSER, timeout=180)
        sheet.click(CANCEL)
        proc.wait(60)
        return shown - started, shown - clicked
    except (Stuck, subprocess.TimeoutExpired, RuntimeError, harness.NotClickable) as e:
        print(f"# stuck ({e}): the run is killed", flush=True)
    except BaseException as e:  # the harness fails through pytest outside a test
        if type(e).__name__ != "Failed":
            raise
        print(f"# stuck ({str(e).splitlines()[0]}): the run is killed", flush=True)
    session.restart()
    proc.wait(30)
    return None, None


def local_drive(session, count, cache):
    """C:\\kcache-N, the package directory as a user has it (a few levels
    below a drive: Wine looks a path up one level at a time), a link to
    `cache`."""
    session.prefix.c(f"kcache-{count}").symlink_to(cache, target_is_directory=True)
    return f"C:\\kcache-{count}"


def local_run(session, cache, drive_path):
    run = wb.fresh_directory(session.work / "run")
    # What a run leaves in the package directory (settings, logs) is removed:
    # every run meets the same directory.
    for entry in cache.iterdir():
        if entry.name != SITE_DIR:
            subprocess.run(["rm", "-rf", str(entry)])
    subprocess.run(["sync"])
    return to_chooser(session, ["-a", "-L", "-R", session.winpath(run / "root"), "-l", drive_path],
                      run, (202, 201, 209))


def network_run(session, url):
    run = wb.fresh_directory(session.work / "run")
    subprocess.run(["sync"])
    return to_chooser(session, ["-a", "-R", session.winpath(run / "root"), "-l",
                                session.winpath(run / "cache"), "-s", url],
                      run, (202, 201, 209, 205))


def bzip2_run(path):
    started = time.monotonic()
    subprocess.run(["bzip2", "-dc", str(path)], stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - started


def main():
    count = wb.runs(5)
    wb.say("load_average_start", wb.load_average())
    session = wb.Session("catalogue")
    sizes = [0, *SIZES]
    files = {n: prepare(session.work, n) for n in sizes}
    server = wb.HttpServer(session.work / "www")
    drives = {n: local_drive(session, n, files[n][1]) for n in sizes}
    paths = {"local": lambda n: local_run(session, files[n][1], drives[n]),
             "network": lambda n: network_run(session, f"{server.url}n{n}")}
    results = {(path, n): [] for path in paths for n in sizes}
    natives = {n: [] for n in SIZES}
    try:
        for number in range(count + 1):  # the first round warms up and is not counted
            for n in sizes:
                for path, run in paths.items():
                    value = run(n)
                    if number:
                        results[(path, n)].append(value)
            for n in SIZES:
                seconds = bzip2_run(files[n][0])
                if number:
                    natives[n].append(seconds)
    finally:
        server.stop()
        session.close()
        subprocess.run(["rm", "-rf", str(session.work / "run")])
    report(files, results, natives, count)
    wb.say("load_average_end", wb.load_average())


def report(files, results, natives, count):
    for n in SIZES:
        data = bz2.decompress(files[n][0].read_bytes())
        wb.say(f"catalogue_{n}_bytes", f"{len(data)} ({files[n][0].stat().st_size} as .bz2)")
        wb.say(f"cached_archives_{n}", len(make_catalogue.make(n, CACHED)[1]))
        wb.say(f"bzip2_{n}_seconds", wb.fmt(wb.median(natives[n])))
    for path in ("local", "network"):
        empty = results[(path, 0)]
        wb.say(f"{path}_empty_start_to_chooser_seconds", wb.fmt(wb.median([r[0] for r in empty])))
        wb.say(f"{path}_empty_step_to_chooser_seconds", wb.fmt(wb.median([r[1] for r in empty])))
        above = {}
        for n in SIZES:
            runs = results[(path, n)]
            # Per round: the step's time above the empty catalogue's in the
            # same round, and that against bzip2 -dc in the same round.
            above[n] = [r[1] - e[1] for r, e in zip(runs, empty) if None not in (r[1], e[1])]
            ratios = [(r[1] - e[1]) / b for r, e, b in zip(runs, empty, natives[n])
                      if None not in (r[1], e[1])]
            wb.say(f"{path}_{n}_start_to_chooser_seconds", wb.fmt(wb.median([r[0] for r in runs])))
            wb.say(f"{path}_{n}_step_to_chooser_seconds", wb.fmt(wb.median([r[1] for r in runs])))
            wb.say(f"{path}_{n}_above_empty_seconds", wb.fmt(wb.median(above[n])))
            wb.say(f"{path}_{n}_ratio", wb.fmt(wb.median(ratios)))
        if len(SIZES) == 2 and all(above[n] for n in SIZES):
            small, large = SIZES
            wb.say(f"{path}_{large}_over_{small}", wb.fmt(
                wb.median(above[large]) / wb.median(above[small])))
    failed = sum(None in r for values in results.values() for r in values)
    wb.say("runs", f"{count} rounds, {failed} runs that did not reach the chooser")
    wb.say("status", "ok" if not failed else "some runs did not reach the chooser")


if __name__ == "__main__":
    main()
