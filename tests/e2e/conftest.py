"""Fixtures of the end-to-end tests (see README.md in this directory)."""

import contextlib
import os
import re
import shutil
import subprocess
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


@contextlib.contextmanager
def started(make):
    """A factory that starts services with MAKE(*args) and stops every one
    it started when the test ends."""
    running = []

    def start(*args, **kwargs):
        service = make(len(running), *args, **kwargs)
        running.append(service)
        return service

    try:
        yield start
    finally:
        for service in running:
            service.stop()


@pytest.fixture
def http_server(tmp_path):
    """Factory: http_server(directory, routes=None) -> services.HttpServer."""
    with started(lambda _, directory=None, routes=None:
                 services.HttpServer(directory or tmp_path, routes)) as start:
        yield start


@pytest.fixture
def https_server():
    """Factory: https_server(directory, certificate, key, routes=None) ->
    services.HttpsServer, at https://localhost:PORT/."""
    with started(lambda _, *args, **kwargs: services.HttpsServer(*args, **kwargs)) as start:
        yield start


@pytest.fixture
def redirect_server():
    """Factory: redirect_server(target, status=301) -> services.RedirectServer."""
    with started(lambda _, *args, **kwargs: services.RedirectServer(*args, **kwargs)) as start:
        yield start


@pytest.fixture
def ftp_server(tmp_path):
    """Factory: ftp_server(directory, user=None, password=None, restarts=True,
    final_reply=None, cut=None) -> services.FtpServer."""
    with started(lambda _, directory=None, *args, **kwargs:
                 services.FtpServer(directory or tmp_path, *args, **kwargs)) as start:
        yield start


@pytest.fixture
def nginx(tmp_path):
    """Factory: nginx(root, server_lines=()) -> services.Nginx."""
    with started(lambda n, *args, **kwargs:
                 services.Nginx(tmp_path / f"nginx{n}", *args, **kwargs)) as start:
        yield start


@pytest.fixture
def vsftpd(tmp_path):
    """Factory: vsftpd(root, settings=()) -> services.Vsftpd."""
    with started(lambda n, *args, **kwargs:
                 services.Vsftpd(tmp_path / f"vsftpd{n}", *args, **kwargs)) as start:
        yield start


@pytest.fixture
def http_proxy(tmp_path):
    """Factory: http_proxy(user=None, password=None) -> services.TinyProxy."""
    with started(lambda n, *args, **kwargs:
                 services.TinyProxy(tmp_path / f"proxy{n}", *args, **kwargs)) as start:
        yield start


@pytest.fixture
def squid_proxy(tmp_path):
    """Factory: squid_proxy(user, password, close_after_reply=False) -> services.Squid."""
    with started(lambda n, *args, **kwargs:
                 services.Squid(tmp_path / f"squid{n}", *args, **kwargs)) as start:
        yield start


@pytest.fixture
def slow_refusing_proxy():
    """Factory: slow_refusing_proxy(user, password, delay=1.0) ->
    services.SlowRefusingTunnelProxy."""
    with started(lambda _, *args, **kwargs:
                 services.SlowRefusingTunnelProxy(*args, **kwargs)) as start:
        yield start


@pytest.fixture
def http_ftp_proxy():
    """Factory: http_ftp_proxy(user=None, password=None) -> services.HttpFtpProxy,
    a proxy of our own that also fetches ftp:// URLs."""
    with started(lambda _, *args, **kwargs: services.HttpFtpProxy(*args, **kwargs)) as start:
        yield start


@pytest.fixture(scope="module")
def ca(tmp_path_factory):
    return services.TestCA(tmp_path_factory.mktemp("ca"))


@pytest.fixture(scope="module")
def certs(ca, tmp_path_factory):
    """Server certificates by kind (a test CA's for localhost, for another
    name, expired, not yet valid; an untrusted CA's; a self-signed one),
    made once for the module."""
    other = services.TestCA(tmp_path_factory.mktemp("other-ca"), "Untrusted CA")
    self_signed = tmp_path_factory.mktemp("self-signed")
    key, cert = self_signed / "key.pem", self_signed / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "30", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost"], check=True, capture_output=True)
    return {
        "good": ca.server_cert(),
        "untrusted": other.server_cert(),
        "self-signed": (cert, key),
        "wrong-name": ca.server_cert("wrong.example"),
        "expired": ca.server_cert(not_before="20200101000000Z", not_after="20210101000000Z"),
        "not-yet-valid": ca.server_cert(not_before="20370101000000Z",
                                        not_after="20380101000000Z"),
    }


@pytest.fixture
def trusted_wine(wine, ca):
    """The test's prefix, trusting the test CA."""
    wine.trust_root(ca.pem)
    return wine


@pytest.fixture
def make_repo():
    """Factory: make_repo(directory, [packages.Package(...), ...]) -> packages.Repo."""
    return packages.make_repo
