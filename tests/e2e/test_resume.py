"""Resumed downloads in whole unattended runs (-q -a): a transfer that broke
off leaves its partial .tmp in the cache and the next run asks only for the
rest (HTTP Range, FTP REST), then installs the whole archive; a server that
ignores the range, or answers with a part that does not fit, costs only the
restart; a resumed copy that fails its digest is deleted, never installed,
and fetched again whole."""

import os

import pytest

import services
from harness import url_escape
from packages import Package
from test_parallel import CACHE, cached_archives, installed, log_lines, run_unattended

NAME = "big"


def make_big(make_repo, directory):
    repo = make_repo(directory, [Package(NAME, files={f"usr/share/{NAME}.bin": os.urandom(200_000)})])
    return repo.archive(NAME)


def broken_off_at(data, fraction):
    """A route that declares the whole but sends only the first part of it,
    then closes the connection."""
    return lambda _: services.Response(200, data[:int(len(data) * fraction)],
                                       {"Content-Length": str(len(data))})


def corrupted(data):
    return bytes(b ^ 0x5A for b in data)


# What the rerun's server does with the request for the rest, and the Range
# of each archive request the rerun makes (None: none).
RERUNS = {
    "resumed": (lambda data: services.ranged(data), ["rest"]),
    "range ignored": (lambda data: services.Response(200, data), ["rest"]),
    "wrong Content-Range": (
        lambda data: services.ranged(data, content_range=lambda n, size: f"bytes {n}-{size}/{size + 1}"),
        ["rest", None]),
    "resumed copy fails its digest": (
        lambda data: services.ranged(data, rest=lambda n: corrupted(data[n:])), ["rest", None]),
}


@pytest.mark.parametrize("case", RERUNS)
def test_transfer_broken_off_is_resumed_by_the_next_run(wine, workdir, tmp_path, http_server,
                                                         make_repo, case):
    archive = make_big(make_repo, tmp_path / "www" / "dist")
    data = archive.path.read_bytes()
    route = "/dist/" + archive.rel
    web = http_server(tmp_path / "www", routes={route: broken_off_at(data, 0.6)})
    site = web.url + "dist"
    local = f"{CACHE}/{url_escape(site)}/{archive.rel}"
    tmp = wine.unixpath(local + ".tmp")

    run, log = run_unattended(wine, workdir, site)
    assert run.returncode == 2, log[-3000:]
    kept = int(len(data) * 0.6)
    assert f"Download {local} wrong size ({kept} actual vs {len(data)} expected)" in log_lines(log)
    assert tmp.read_bytes() == data[:kept]  # the partial copy is kept

    reply, ranges = RERUNS[case]
    web.routes[route] = reply(data)
    web.requests.clear()
    run, log = run_unattended(wine, workdir, site)
    assert run.returncode == 0, log[-3000:]
    asked = [r.headers.get("range") for r in web.requests if r.path == route]
    assert asked == [f"bytes={kept}-" if r else None for r in ranges]
    assert installed(wine) == [NAME]
    assert cached_archives(wine) == [archive.path.name]
    assert wine.unixpath(local).read_bytes() == data
    lines = log_lines(log)
    assert f"Downloaded {local}" in lines
    failed = f"Download {local} resumed at byte {kept} fails its digest: fetching it again whole"
    assert (failed in lines) == (case == "resumed copy fails its digest")


@pytest.mark.parametrize("restarts", [True, False])
def test_ftp_partial_copy_is_continued_with_rest(wine, workdir, tmp_path, ftp_server, make_repo,
                                                 restarts):
    archive = make_big(make_repo, tmp_path / "ftp" / "dist")
    data = archive.path.read_bytes()
    ftp = ftp_server(tmp_path / "ftp", restarts=restarts)
    site = ftp.url + "dist"
    local = f"{CACHE}/{url_escape(site)}/{archive.rel}"
    # What a run ended part way through the transfer leaves.
    kept = len(data) * 6 // 10
    tmp = wine.unixpath(local + ".tmp")
    tmp.parent.mkdir(parents=True)
    tmp.write_bytes(data[:kept])

    run, log = run_unattended(wine, workdir, site)
    assert run.returncode == 0, log[-3000:]
    commands = [(cmd, arg) for cmd, arg in ftp.commands
                if cmd == "REST" or (cmd == "RETR" and ".tar" in arg)]
    assert commands == [("REST", str(kept)), ("RETR", "/dist/" + archive.rel)]
    assert installed(wine) == [NAME]
    assert cached_archives(wine) == [archive.path.name]
    assert wine.unixpath(local).read_bytes() == data


def test_https_transfer_broken_off_is_resumed_by_the_next_run(trusted_wine, workdir, tmp_path,
                                                              https_server, make_repo, certs):
    # https:// goes through WinINet: the same Range rules as our own fetcher.
    wine = trusted_wine
    archive = make_big(make_repo, tmp_path / "www" / "dist")
    data = archive.path.read_bytes()
    route = "/dist/" + archive.rel
    web = https_server(tmp_path / "www", *certs["good"], routes={route: broken_off_at(data, 0.6)})
    site = web.url + "dist"
    local = f"{CACHE}/{url_escape(site)}/{archive.rel}"

    run, log = run_unattended(wine, workdir, site)
    assert run.returncode == 2, log[-3000:]
    kept = int(len(data) * 0.6)
    assert wine.unixpath(local + ".tmp").read_bytes() == data[:kept]

    web.routes[route] = services.ranged(data)
    web.requests.clear()
    run, log = run_unattended(wine, workdir, site)
    assert run.returncode == 0, log[-3000:]
    assert [r.headers.get("range") for r in web.requests if r.path == route] == [f"bytes={kept}-"]
    assert installed(wine) == [NAME]
    assert wine.unixpath(local).read_bytes() == data
