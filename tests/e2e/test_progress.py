"""The progress page during a parallel download (--connections=4): the
percentage in the wizard's caption, which follows bar 2, never passes 100
nor goes back, also when each archive takes more than one fetch (a part on
hand resumed with a rest that fails the digest, then the whole again); the
download's totals, rate and list of running fetches read from the page while
four streams run, a continued fetch named so with its part on hand left out
of the rate; the install's count of its packages."""

import os
import re
import threading
import time

import harness
import services
from harness import url_escape
from packages import Package
from test_parallel import CACHE, ROOT

CAPTION = re.compile(r"^(\d+)% - Kartova Setup$")


def slowly(data, piece=8192, pause=0.05):
    """The body in pieces with pauses, so that the page shows it coming."""
    for at in range(0, len(data), piece):
        yield data[at:at + piece]
        time.sleep(pause)


def resumed_rest_does_not_fit(data):
    """A route whose rest after a part on hand is not the archive's: the
    resumed copy fails its digest and the whole is asked for again."""
    def answer(req):
        match = re.fullmatch(r"bytes=(\d+)-", req.headers.get("range", ""))
        if not match:
            return services.Response(200, slowly(data), {"Content-Length": str(len(data))})
        n = int(match.group(1))
        rest = bytes(b ^ 0x5A for b in data[n:])
        return services.Response(206, slowly(rest), {
            "Content-Length": str(len(rest)),
            "Content-Range": f"bytes {n}-{len(data) - 1}/{len(data)}"})
    return answer


def test_caption_never_passes_100_nor_goes_back(wine, workdir, tmp_path, http_server, make_repo):
    names = [f"a{i}" for i in range(4)]
    repo = make_repo(tmp_path / "www" / "dist", [
        Package(name, files={f"usr/share/{name}.bin": os.urandom(300_000)}) for name in names])
    archives = [repo.archive(name) for name in names]
    web = http_server(tmp_path / "www", routes={
        "/dist/" + a.rel: resumed_rest_does_not_fit(a.path.read_bytes()) for a in archives})
    site = web.url + "dist"
    for a in archives:
        data = a.path.read_bytes()
        part = wine.unixpath(f"{CACHE}/{url_escape(site)}/{a.rel}.tmp")
        part.parent.mkdir(parents=True, exist_ok=True)
        part.write_bytes(data[:len(data) * 2 // 5])

    proc = wine.start_setup(["-q", "-a", "-D", "-R", ROOT, "-l", CACHE, "-s", site,
                             "--connections=4"], cwd=workdir)
    shown = []
    while proc.running():
        for window in wine.helper.windows():
            match = CAPTION.match(window.caption)
            if match and (not shown or shown[-1] != int(match.group(1))):
                shown.append(int(match.group(1)))
    assert proc.wait(60) == 0
    log = harness.read_ansi(wine.unixpath(CACHE) / "setup.log.full")
    assert log.count("fails its digest: fetching it again whole") == len(archives), log[-3000:]
    assert len(shown) > 3, shown  # the download was seen under way
    assert all(percent <= 100 for percent in shown), shown
    assert shown == sorted(shown), shown


# The download page's own lines: the totals, and one line per running fetch.
INS_TOTALS, INS_FETCHES = 700, 701
TOTALS = re.compile(r"(\d+) из (\d+) архивов, ([\d,]+) из ([\d,]+) МБ"
                    r"(?:, ([\d,]+) КБ/с(?:, осталось (\d+:\d\d))?)?")
FETCH_LINE = re.compile(r"(\S+): (\d+) %(?: \(продолжение с ([\d,]+) МБ\))?")


def megabytes(size):
    """Bytes as the page shows them: whole MiB from 10 up, else one decimal."""
    return str(size // 2**20) if size >= 10 * 2**20 else f"{size / 2**20:.1f}".replace(".", ",")


def held_rest(data, release):
    """A route that sends from the byte a range asks for (the whole without
    one) at 1 KiB every 50 ms until `release`, then the rest at once."""
    def answer(req):
        match = re.fullmatch(r"bytes=(\d+)-", req.headers.get("range", ""))
        start = int(match.group(1)) if match else 0

        def pieces():
            sent = start
            while sent < len(data) and not release.wait(0.05):
                yield data[sent:sent + 1024]
                sent += 1024
            yield data[sent:]

        headers = {"Content-Length": str(len(data) - start)}
        if start:
            headers["Content-Range"] = f"bytes {start}-{len(data) - 1}/{len(data)}"
        return services.Response(206 if start else 200, pieces(), headers)
    return answer


def page_fetches(sheet):
    """The running fetches the page lists: {archive file name: (percent, continued MB)}."""
    fetches = {}
    for line in filter(None, sheet.text(INS_FETCHES).split("\r\n")):
        match = FETCH_LINE.fullmatch(line)
        assert match, line
        fetches[match[1]] = (int(match[2]), match[3])
    return fetches


def download_from(wine, site):
    proc, sheet = harness.to_connection_page(wine, ["-a", "-R", ROOT, "-l", CACHE, "-s", site])
    sheet.click(harness.SHEET_NEXT)
    harness.wait_page(sheet, 213, timeout=60)
    harness.next_past_summary(sheet)
    harness.wait_page(sheet, 216)
    return proc, sheet


def installed(wine):
    db = wine.unixpath(ROOT) / "etc" / "setup" / "installed.db"
    return sorted(line.split()[0] for line in db.read_text().splitlines()[1:] if line.strip())


def test_download_page_counts_the_archives_and_lists_each_running_fetch(
        wine, workdir, tmp_path, http_server, make_repo):
    # p0 comes at once; p1-p5 trickle until released: four streams hold
    # p1-p4 while p5 waits.
    names = [f"p{i}" for i in range(6)]
    repo = make_repo(tmp_path / "www" / "dist", [
        Package(n, files={f"usr/share/{n}.bin": os.urandom(600_000)}) for n in names])
    release = threading.Event()
    web = http_server(tmp_path / "www", routes={
        "/dist/" + repo.archive(n).rel: held_rest(repo.archive(n).path.read_bytes(), release)
        for n in names[1:]})
    try:
        proc, sheet = download_from(wine, web.url + "dist")

        def settled():
            totals = TOTALS.fullmatch(sheet.text(INS_TOTALS))
            return totals if totals and totals[1] == "1" and totals[6] else None
        totals = harness.wait_until(settled, 30, what="one archive done and a rate shown")
        fetches = page_fetches(sheet)
    finally:
        release.set()
    sizes = {n: repo.archive(n).size for n in names}
    assert totals[2] == "6"
    assert totals[4] == megabytes(sum(sizes.values()))
    assert float(totals[3].replace(",", ".")) >= float(megabytes(sizes["p0"]).replace(",", "."))
    assert float(totals[5].replace(",", ".")) > 0
    assert set(fetches) == {repo.archive(n).path.name for n in names[1:5]}
    assert all(0 < percent < 100 and continued is None for percent, continued in fetches.values())

    harness.wait_page(sheet, 219, timeout=120)
    assert installed(wine) == names
    assert sheet.text(715) == "Установлено: 6, обновлено: 0, удалено: 0, с ошибками: 0."
    sheet.click(0x3025)  # Finish
    assert proc.wait(60) == 0


def test_a_continued_fetch_is_shown_so_and_its_part_on_hand_is_not_in_the_rate(
        wine, workdir, tmp_path, http_server, make_repo):
    names = ["big-a", "big-b"]
    repo = make_repo(tmp_path / "www" / "dist", [
        Package(n, files={f"usr/share/{n}.bin": os.urandom(600_000)}) for n in names])
    release = threading.Event()
    web = http_server(tmp_path / "www", routes={
        "/dist/" + repo.archive(n).rel: held_rest(repo.archive(n).path.read_bytes(), release)
        for n in names})
    site = web.url + "dist"
    kept = {}
    for n in names:
        a = repo.archive(n)
        part = wine.unixpath(f"{CACHE}/{url_escape(site)}/{a.rel}.tmp")
        part.parent.mkdir(parents=True, exist_ok=True)
        kept[a.path.name] = a.size * 2 // 5
        part.write_bytes(a.path.read_bytes()[:kept[a.path.name]])
    try:
        proc, sheet = download_from(wine, site)
        # Two streams at 20 KiB/s at most: the 2 x 240 kB on hand would
        # make the first rate shown several times that.
        rate = harness.wait_until(lambda: (TOTALS.fullmatch(sheet.text(INS_TOTALS)) or [None] * 6)[5],
                                  30, interval=0.05, what="a rate")
        fetches = harness.wait_until(lambda: len(page_fetches(sheet)) == 2 and page_fetches(sheet),
                                     10, what="both fetches listed")
    finally:
        release.set()
    assert float(rate.replace(",", ".")) < 150, rate
    assert {name: continued for name, (_, continued) in fetches.items()} == {
        name: megabytes(size) for name, size in kept.items()}
    assert all(percent >= 40 for percent, _ in fetches.values())
    harness.wait_page(sheet, 219, timeout=120)
    assert installed(wine) == names
    sheet.click(0x3025)
    assert proc.wait(60) == 0


def test_install_counts_its_packages(wine, workdir):
    import packages
    names = ["big-a", "big-b", "big-c"]
    packages.make_repo(wine.c("pkgs"), [
        Package(n, files={f"usr/share/{n}.bin": os.urandom(6_000_000)}) for n in names])
    proc = wine.start_setup(["-a", "-L", "-R", ROOT, "-l", r"C:\pkgs"])
    sheet = wine.helper.wait_window(cls="#32770", has_control=harness.PAGE_MARKERS[200],
                                    timeout=30)
    for page in (202, 201, 209, 213):
        sheet.click(harness.SHEET_NEXT)
        harness.wait_page(sheet, page, timeout=30)
    harness.next_past_summary(sheet)
    seen = set()
    while harness.current_page(sheet) != 219 and proc.running():
        seen.add(sheet.text(INS_TOTALS))
    # Polled while the install runs: at least one count is seen, and no other text.
    assert seen - {""} and seen - {""} <= {f"пакет {n} из 3" for n in (1, 2, 3)}, seen
    sheet.click(0x3025)
    assert proc.wait(60) == 0
    assert installed(wine) == names
