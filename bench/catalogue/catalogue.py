"""The catalogue benchmark (see bench/catalogue/run)."""

import bz2
import os
import re
import shutil
import subprocess
import tempfile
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
# from http://mirror.example/kartova: in the directory of its escaped URL.
SITE_DIR = "http%3a%2f%2fmirror.example%2fkartova"
STAMP = f"catalogue-v1 {CACHED}"


# Where the step's time goes, from one more run of each that is not timed,
# split at lines the program logs anyway (and sends to OutputDebugStringA):
# each phase runs from its line to the next one, the last to the chooser.
PHASES = {
    # the directory walks up to the catalogue; its parse (and the rest of
    # the walk); then the cache lookup of every archive and the chooser's start
    "local": [("walk", "Selected local directory"), ("parse", "Found ini file"),
              ("after_parse", ".ini setup_version is")],
    # the site list; the catalogue's fetch, unpacking, parse and local copy;
    # then the chooser's start
    "network": [("site_list", "net: "), ("fetch_parse", "get_url_to_membuf"),
                ("after_parse", ".ini setup_version is")],
}
# Wine stamps trace lines in milliseconds of CLOCK_MONOTONIC_RAW.
TRACE_LINE = re.compile(r'^(\d+)\.(\d{3}):[0-9a-f]+:warn:debugstr:OutputDebugStringA "(.*)"$')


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
    """Polls (every 20 ms) until the sheet shows `page`; the time it was seen
    (monotonic, and on the clock of Wine's trace lines)."""
    end = time.monotonic() + timeout
    while True:
        if harness.current_page(sheet) == page:
            return time.monotonic(), time.clock_gettime(time.CLOCK_MONOTONIC_RAW)
        if time.monotonic() > end:
            raise Stuck(f"page {page} not shown within {timeout} s")
        time.sleep(0.02)


def to_chooser(session, args, cwd, pages, trace=None):
    """Starts an advanced interactive run, clicks Next through `pages`, and
    clicks once more to start the catalogue step; (launch to chooser,
    catalogue step to chooser) in seconds and the moment the chooser was seen
    on the trace clock. Cancels the run at the chooser. With `trace` (a file)
    the run writes Wine's timed debug-string lines into it."""
    started = time.monotonic()
    if trace:
        proc = session.start(args, cwd, {"WINEDEBUG": "+timestamp,+debugstr"}, trace)
    else:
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
        shown, seen = wait_page(sheet, CHOOSER, timeout=180)
        sheet.click(CANCEL)
        proc.wait(60)
        return shown - started, shown - clicked, seen
    except (Stuck, subprocess.TimeoutExpired, RuntimeError, harness.NotClickable) as e:
        print(f"# stuck ({e}): the run is killed", flush=True)
    except BaseException as e:  # the harness fails through pytest outside a test
        if type(e).__name__ != "Failed":
            raise
        print(f"# stuck ({str(e).splitlines()[0]}): the run is killed", flush=True)
    session.restart()
    proc.wait(30)
    return None, None, None


def local_drive(session, count, cache):
    """C:\\kcache-N, the package directory as a user has it (a few levels
    below a drive: Wine looks a path up one level at a time), a link to
    `cache`."""
    session.prefix.c(f"kcache-{count}").symlink_to(cache, target_is_directory=True)
    return f"C:\\kcache-{count}"


def local_run(session, cache, drive_path, trace=None):
    run = wb.fresh_directory(session.work / "run")
    # What a run leaves in the package directory (settings, logs) is removed:
    # every run meets the same directory.
    for entry in cache.iterdir():
        if entry.name != SITE_DIR:
            subprocess.run(["rm", "-rf", str(entry)])
    subprocess.run(["sync"])
    return to_chooser(session, ["-a", "-L", "-R", session.winpath(run / "root"), "-l", drive_path],
                      run, (202, 201, 209), trace)


def network_run(session, url, trace=None):
    run = wb.fresh_directory(session.work / "run")
    subprocess.run(["sync"])
    return to_chooser(session, ["-a", "-R", session.winpath(run / "root"), "-l",
                                session.winpath(run / "cache"), "-s", url],
                      run, (202, 201, 209, 205), trace)


def phases(path, trace_text, seen):
    """[(phase, seconds or None)] of one traced run."""
    lines = []
    for raw in trace_text.splitlines():
        match = TRACE_LINE.match(raw)
        if match:
            lines.append((int(match.group(1)) + int(match.group(2)) / 1000, match.group(3)))
    marks = [next((t for t, text in lines if marker in text), None) for _, marker in PHASES[path]]
    marks.append(seen)
    return [(name, None if None in (marks[i], marks[i + 1]) else marks[i + 1] - marks[i])
            for i, (name, _) in enumerate(PHASES[path])]


def traced(run):
    """Runs `run(trace_file)`: the trace text and the moment the chooser was seen."""
    with tempfile.TemporaryFile() as trace:
        seen = run(trace)[2]
        trace.seek(0)
        return trace.read().decode("utf-8", "replace"), seen


def bzip2_run(path):
    started = time.monotonic()
    subprocess.run(["bzip2", "-dc", str(path)], stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - started


def main():
    count = wb.runs(5)
    wb.say("load_average_start", wb.load_average())
    work = wb.work_directory("catalogue")
    sizes = [0, *SIZES]
    files = {n: prepare(work, n) for n in sizes}
    results = {(path, n): [] for path in ("local", "network") for n in sizes}
    natives = {n: [] for n in SIZES}
    try:
        with wb.Session("catalogue") as session, wb.HttpServer(work / "www") as server:
            drives = {n: local_drive(session, n, files[n][1]) for n in sizes}
            paths = {
                "local": lambda n, trace=None: local_run(session, files[n][1], drives[n], trace),
                "network": lambda n, trace=None: network_run(session, f"{server.url}n{n}", trace),
            }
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
            split = {(path, n): phases(path, *traced(lambda trace: run(n, trace)))
                     for path, run in paths.items() for n in SIZES}
    finally:
        subprocess.run(["rm", "-rf", str(work / "run")])
    report(files, results, natives, count)
    for (path, n), parts in split.items():
        for name, seconds in parts:
            wb.say(f"{path}_{n}_phase_{name}_seconds", wb.fmt(seconds))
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
