"""Fixtures of the end-to-end tests (see README.md in this directory)."""

import os
import re
import shutil
import time

import pytest

import harness
import packages
import services


def pytest_configure(config):
    for exe in (harness.SETUP_EXE, harness.HELPER_EXE):
        if not exe.is_file():
            raise pytest.UsageError(f"{exe} is missing: run scripts/build first")
    if not hasattr(config, "workerinput"):  # the controller, before any worker starts
        shutil.rmtree(harness.ARTIFACTS, ignore_errors=True)
        _remove_stale_prefixes()


def _remove_stale_prefixes(max_age=2 * 3600):
    # Prefixes left behind by killed runs (or kept with KARTOVA_E2E_KEEP).
    root = harness.E2E_DIR / "prefixes"
    if root.is_dir():
        for p in root.iterdir():
            if time.time() - p.stat().st_mtime > max_age:
                shutil.rmtree(p, ignore_errors=True)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    # Keeps each phase's report on the item so that fixtures can see a failure.
    outcome = yield
    report = outcome.get_result()
    setattr(item, "rep_" + report.when, report)


def _failed(request):
    return any(getattr(request.node, "rep_" + w, None) is not None
               and getattr(request.node, "rep_" + w).failed for w in ("setup", "call"))


@pytest.fixture(scope="session")
def xdisplay():
    """A private Xvfb display for this xdist worker."""
    display = harness.XDisplay()
    yield display
    display.stop()


@pytest.fixture(scope="session")
def wine_template(xdisplay):
    """The template prefix, created once and reused by later runs."""
    return harness.prepare_template(xdisplay.name)


@pytest.fixture(scope="session")
def prefix_pool(wine_template, xdisplay):
    pool = harness.PrefixPool(wine_template, xdisplay)
    yield pool
    pool.close()


@pytest.fixture
def wine(request, prefix_pool):
    """A private Wine prefix with its own running wineserver, on the worker's
    display. Killed and removed at the end (kept with KARTOVA_E2E_KEEP=1; the
    file TEST in it names the test)."""
    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", request.node.nodeid.split("::", 1)[-1])[:80]
    prefix = prefix_pool.take(name)
    yield prefix
    if _failed(request):
        prefix.save_artifacts()
    prefix_pool.release(prefix, keep=bool(os.environ.get("KARTOVA_E2E_KEEP")))


@pytest.fixture
def workdir(wine):
    """C:\\work in the test's prefix: the default working directory of setup.exe."""
    return wine.workdir()


@pytest.fixture
def http_server(tmp_path):
    """Factory: http_server(directory, routes=None) -> services.HttpServer."""
    servers = []

    def start(directory=None, routes=None):
        server = services.HttpServer(directory or tmp_path, routes)
        servers.append(server)
        return server

    yield start
    for s in servers:
        s.stop()


@pytest.fixture
def https_server():
    """Factory: https_server(directory, certificate, key, routes=None) ->
    services.HttpsServer, at https://localhost:PORT/."""
    servers = []

    def start(directory, certificate, key, routes=None):
        server = services.HttpsServer(directory, certificate, key, routes)
        servers.append(server)
        return server

    yield start
    for s in servers:
        s.stop()


@pytest.fixture
def redirect_server():
    """Factory: redirect_server(target, status=301) -> services.RedirectServer."""
    servers = []

    def start(target, status=301):
        server = services.RedirectServer(target, status)
        servers.append(server)
        return server

    yield start
    for s in servers:
        s.stop()


@pytest.fixture
def ftp_server(tmp_path):
    """Factory: ftp_server(directory, user=None, password=None, restarts=True)
    -> services.FtpServer."""
    servers = []

    def start(directory=None, user=None, password=None, restarts=True):
        server = services.FtpServer(directory or tmp_path, user, password, restarts)
        servers.append(server)
        return server

    yield start
    for s in servers:
        s.stop()


@pytest.fixture
def http_proxy(tmp_path):
    """Factory: http_proxy(user=None, password=None) -> services.TinyProxy."""
    proxies = []

    def start(user=None, password=None):
        proxy = services.TinyProxy(tmp_path / f"proxy{len(proxies)}", user, password)
        proxies.append(proxy)
        return proxy

    yield start
    for p in proxies:
        p.stop()


@pytest.fixture
def http_ftp_proxy():
    """Factory: http_ftp_proxy(user=None, password=None) -> services.HttpFtpProxy,
    a proxy of our own that also fetches ftp:// URLs."""
    proxies = []

    def start(user=None, password=None):
        proxy = services.HttpFtpProxy(user, password)
        proxies.append(proxy)
        return proxy

    yield start
    for p in proxies:
        p.stop()


@pytest.fixture
def make_repo():
    """Factory: make_repo(directory, [packages.Package(...), ...]) -> packages.Repo."""
    return packages.make_repo
