"""The progress page during a parallel download (--connections=4): the
percentage in the wizard's caption, which follows bar 2, never passes 100
nor goes back, also when each archive takes more than one fetch (a part on
hand resumed with a rest that fails the digest, then the whole again)."""

import os
import re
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
