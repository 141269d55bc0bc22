"""HTTPS mirrors: unattended installs over TLS in each connection type, an
https:// site added on the mirror page, a plain http:// site that moved to
https://, a redirect from https:// back to plain http:// (refused), and
certificates that must not be accepted (untrusted, for another name,
expired, not yet valid, self-signed; also met by an archive after a
redirect, which then comes from the next site). The servers run on
127.0.0.1 and are reached as localhost (Wine checks a certificate's DNS
name); their certificates come from a test CA made here, trusted only in
each test's own prefix."""

import shutil

import pytest

import harness
import services
from harness import PAGE_MARKERS, url_escape, wait_page
from packages import Package

ROOT = r"C:\kartova"
CACHE = r"C:\kcache"
# Connection types and the log line of each.
MODES = {"direct": "net: Direct", "proxy": "net: Proxy", "ie5": "net: IE5"}
NEXT, CANCEL = 0x3024, 2
URL_LIST, USER_URL, ADD_URL = 507, 554, 555


def good_distribution():
    return [Package("base-files", files={"etc/base.conf": "good\n"}, requires=["zeta-lib"]),
            Package("zeta-lib", files={"usr/lib/libzeta.a": "zeta\n"}, category="Libs")]


def bad_distribution():
    """What a site that must not be used offers: newer versions, which a run
    that read its catalogue would pick."""
    return [Package("base-files", "9.9-1", files={"etc/base.conf": "evil\n"}),
            Package("zeta-lib", "9.9-1", files={"usr/lib/libzeta.a": "evil\n"}, category="Libs")]


GOOD_DB = ("INSTALLED.DB 2\nbase-files base-files-1.0-1.tar.bz2 0\n"
           "zeta-lib zeta-lib-1.0-1.tar.bz2 0\n")


def connect(mode, workdir, http_proxy):
    """The options (and settings) of a run in connection type `mode`; the
    proxy of the proxy mode, else None."""
    if mode == "proxy":
        proxy = http_proxy()
        return ["-p", proxy.address], proxy
    if mode == "ie5":
        (workdir / "last-connection").write_text("IE\n")
    return [], None


def run_setup(wine, workdir, *args, timeout=180):
    run = wine.run_setup(["-q", "-a", "-R", ROOT, "-l", CACHE, *args], cwd=workdir,
                         timeout=timeout)
    for d in (wine.unixpath(ROOT) / "var" / "log", wine.unixpath(CACHE), run.cwd):
        if (d / "setup.log.full").is_file():
            return run, harness.read_ansi(d / "setup.log.full")
    return run, ""


def installed_db(wine):
    path = wine.unixpath(ROOT) / "etc" / "setup" / "installed.db"
    return path.read_text() if path.is_file() else None


def base_conf(wine):
    path = wine.unixpath(ROOT) / "etc" / "base.conf"
    return path.read_text() if path.is_file() else None


def archive_paths(repo, prefix):
    return {prefix + a.rel for a in repo.archives.values()}


@pytest.mark.parametrize("mode", MODES)
def test_install_from_an_https_mirror(trusted_wine, workdir, tmp_path, make_repo, certs,
                                      https_server, http_proxy, mode):
    wine = trusted_wine
    repo = make_repo(tmp_path / "www" / "dist", good_distribution(), compressed_ini=True)
    web = https_server(tmp_path / "www", *certs["good"])
    options, proxy = connect(mode, workdir, http_proxy)
    run, log = run_setup(wine, workdir, *options, "-s", web.url + "dist")
    assert run.returncode == 0, log[-4000:]
    assert MODES[mode] in log
    assert installed_db(wine) == GOOD_DB
    assert base_conf(wine) == "good\n"
    assert web.paths()[0] == "/dist/setup.ini.bz2"
    assert archive_paths(repo, "/dist/") <= set(web.paths())
    assert web.tls_errors == []
    if proxy:
        assert f"CONNECT localhost:{web.port} HTTP/1.1" in proxy.requests()


@pytest.mark.parametrize("mode", MODES)
def test_http_site_moved_to_https_installs(trusted_wine, workdir, tmp_path, make_repo, certs,
                                          https_server, redirect_server, http_proxy, mode):
    wine = trusted_wine
    repo = make_repo(tmp_path / "www" / "dist", good_distribution(), compressed_ini=True)
    web = https_server(tmp_path / "www", *certs["good"])
    moved = redirect_server(web.url)
    options, proxy = connect(mode, workdir, http_proxy)
    site = moved.url + "dist"
    run, log = run_setup(wine, workdir, *options, "-s", site)
    assert run.returncode == 0, log[-4000:]
    assert MODES[mode] in log
    assert installed_db(wine) == GOOD_DB
    wanted = {"/dist/setup.ini.bz2"} | archive_paths(repo, "/dist/")
    assert wanted <= set(moved.paths()) and wanted <= set(web.paths())
    assert (wine.unixpath(CACHE) / url_escape(site) / "setup.ini").is_file()
    if proxy:
        assert f"GET {site}/setup.ini.bz2 HTTP/1.0" in proxy.requests()
        assert f"CONNECT localhost:{web.port} HTTP/1.1" in proxy.requests()



def test_mirror_page_adds_an_https_site(trusted_wine, workdir, tmp_path, make_repo, certs,
                                        https_server):
    wine = trusted_wine
    make_repo(tmp_path / "www" / "dist", good_distribution(), compressed_ini=True)
    web = https_server(tmp_path / "www", *certs["good"])
    site = web.url + "dist"
    # The only saved site is a legacy one, never chosen: the page waits.
    (workdir / "last-mirror").write_bytes(b"ftp://ftp.kartova.org/pub/kartova\n")
    proc = wine.start_setup(["-a", "-R", ROOT, "-l", CACHE])
    sheet = wine.helper.wait_window(cls="#32770", has_control=PAGE_MARKERS[200], timeout=30)
    for page in (202, 201, 209, 205, 204):
        sheet.click(NEXT)
        wait_page(sheet, page)
    sheet.set_text(USER_URL, site)
    sheet.click(ADD_URL)
    harness.wait_until(lambda: (site, True) in sheet.items(URL_LIST), 10, what="the added site")
    harness.wait_until(lambda: sheet.control(NEXT).enabled, 10, what="Next enabled")
    sheet.click(NEXT)
    wait_page(sheet, 213)  # the chooser: the catalogue came over TLS
    sheet.click(CANCEL)
    assert proc.wait(30) == 0
    assert web.paths() == ["/dist/setup.ini.bz2"]
    assert (wine.unixpath(CACHE) / url_escape(site) / "setup.ini").is_file()

# (case, connection type, what the https site redirects to plain http://,
# whether a good site is chosen as well)
DOWNGRADES = [
    ("catalogue-alone", "direct", "catalogue", False),
    ("archives-direct", "direct", "archives", True),
    ("archives-proxy", "proxy", "archives", True),
    ("archives-ie5", "ie5", "archives", True),
]


@pytest.mark.parametrize("case,mode,redirected,with_good_site", DOWNGRADES,
                         ids=[c[0] for c in DOWNGRADES])
def test_redirect_from_https_to_plain_http_is_refused(trusted_wine, workdir, tmp_path, make_repo,
                                                      certs, https_server, http_server,
                                                      http_proxy, case, mode, redirected,
                                                      with_good_site):
    wine = trusted_wine
    # The plain http:// server offers what must not be used.
    make_repo(tmp_path / "plain" / "a", bad_distribution(), compressed_ini=True)
    plain = http_server(tmp_path / "plain")
    # Sites a and b share one https server and one set of files; the
    # download tries site a first (it sorts first).
    repo = make_repo(tmp_path / "www" / "a", good_distribution(), compressed_ini=True)
    shutil.copytree(tmp_path / "www" / "a", tmp_path / "www" / "b")
    moved = (["setup.ini.bz2", "setup.ini"] if redirected == "catalogue"
             else [a.rel for a in repo.archives.values()])
    routes = {"/a/" + rel: services.Response(302, "", {"Location": plain.url + "a/" + rel})
              for rel in moved}
    web = https_server(tmp_path / "www", *certs["good"], routes)
    sites = [web.url + "a"] + ([web.url + "b"] if with_good_site else [])
    (workdir / "last-mirror").write_text("".join(site + "\n" for site in sites))
    options, _ = connect(mode, workdir, http_proxy)
    run, log = run_setup(wine, workdir, *options)
    assert MODES[mode] in log
    for rel in moved:
        assert (f"Refused redirect from {web.url}a/{rel} to {plain.url}a/{rel}: an https:// "
                "resource is never fetched on over a connection without TLS") in log
    assert plain.paths() == []
    assert {"/a/" + rel for rel in moved} <= set(web.paths())
    if not with_good_site:
        assert run.returncode == 1, log[-4000:]
        assert "Unattended setup failed: no usable setup.ini from the selected sites" in log
        assert installed_db(wine) is None
        return
    assert run.returncode == 0, log[-4000:]
    assert installed_db(wine) == GOOD_DB
    assert archive_paths(repo, "/b/") <= set(web.paths())


# (kind of certificate, the reason its refusal logs)
REFUSED_CERTIFICATES = [
    ("untrusted", "the certificate is untrusted (or its revocation could not be checked) "
                  "(WinINet error 12057)"),
    ("self-signed", "the certificate is untrusted (no trusted root issued it) "
                    "(WinINet error 12045)"),
    ("wrong-name", "the certificate is for another host name (WinINet error 12038)"),
    ("expired", "the certificate has expired or is not yet valid (WinINet error 12037)"),
    ("not-yet-valid", "the certificate has expired or is not yet valid (WinINet error 12037)"),
]


@pytest.mark.parametrize("kind,reason", REFUSED_CERTIFICATES,
                         ids=[c[0] for c in REFUSED_CERTIFICATES])
@pytest.mark.parametrize("sites", ["alone", "with-a-good-site"])
def test_refused_certificate_leaves_its_site_out(trusted_wine, workdir, tmp_path, make_repo,
                                                 certs, https_server, kind, reason, sites):
    wine = trusted_wine
    make_repo(tmp_path / "bad" / "bad", bad_distribution(), compressed_ini=True)
    bad = https_server(tmp_path / "bad", *certs[kind])
    # Alone, the site names a user and password: the log masks the password.
    user = "user:secret@" if sites == "alone" else ""
    chosen = [bad.url.replace("//", "//" + user) + "bad"]
    if sites == "with-a-good-site":
        make_repo(tmp_path / "good" / "good", good_distribution(), compressed_ini=True)
        chosen.append(https_server(tmp_path / "good", *certs["good"]).url + "good")
    (workdir / "last-mirror").write_text("".join(site + "\n" for site in chosen))
    run, log = run_setup(wine, workdir)
    shown = bad.url.replace("//", "//" + user.replace("secret", "***"))
    for name in ("setup.ini.bz2", "setup.ini"):
        assert f"Secure connection to {shown}bad/{name} refused: {reason}" in log
    assert bad.paths() == []  # the client ended each connection before its request
    cache = wine.unixpath(CACHE)
    assert not (cache / url_escape(chosen[0]) / "setup.ini").exists()
    if sites == "alone":
        assert run.returncode == 1, log[-4000:]
        assert "Unattended setup failed: no usable setup.ini from the selected sites" in log
        assert installed_db(wine) is None
    else:
        assert run.returncode == 0, log[-4000:]
        assert (cache / url_escape(chosen[1]) / "setup.ini").is_file()
        assert installed_db(wine) == GOOD_DB
        assert base_conf(wine) == "good\n"


def test_archive_redirected_to_a_refused_certificate_comes_from_the_next_site(
        trusted_wine, workdir, tmp_path, make_repo, certs, https_server):
    wine = trusted_wine
    # Site a's catalogue is good, but its archives moved to a server whose
    # certificate has expired (serving what must not be installed); site b
    # has them.
    repo = make_repo(tmp_path / "www" / "a", good_distribution(), compressed_ini=True)
    shutil.copytree(tmp_path / "www" / "a", tmp_path / "www" / "b")
    (tmp_path / "expired").mkdir()
    for rel in (a.rel for a in repo.archives.values()):
        (tmp_path / "expired" / rel).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / "expired" / rel).write_text("evil\n")
    expired = https_server(tmp_path / "expired", *certs["expired"])
    routes = {"/a/" + a.rel: services.Response(302, "", {"Location": expired.url + a.rel})
              for a in repo.archives.values()}
    web = https_server(tmp_path / "www", *certs["good"], routes)
    (workdir / "last-mirror").write_text(f"{web.url}a\n{web.url}b\n")
    run, log = run_setup(wine, workdir)
    assert run.returncode == 0, log[-4000:]
    for rel in (a.rel for a in repo.archives.values()):
        assert (f"Secure connection to {expired.url}{rel} refused: the certificate has expired "
                "or is not yet valid (WinINet error 12037)") in log
    assert expired.paths() == []
    assert archive_paths(repo, "/a/") <= set(web.paths())
    assert archive_paths(repo, "/b/") <= set(web.paths())
    assert installed_db(wine) == GOOD_DB
    assert base_conf(wine) == "good\n"


# NetIO::max_redirects: the redirects one fetch follows, in all its fetchers.
MAX_REDIRECTS = 10


class EveryPath(dict):
    """Routes that answer every path with route(request)."""

    def __init__(self, route):
        super().__init__()
        self.route = route

    def get(self, path, default=None):
        return self.route


def test_redirect_loop_is_bounded_across_the_fetchers(trusted_wine, workdir, tmp_path, certs,
                                                      http_server, https_server):
    # Our own fetcher follows /a -> /b -> /c -> https://, where WinINet's
    # meets a loop: the redirects it follows count on from the three taken.
    wine = trusted_wine
    loop = https_server(tmp_path, *certs["good"])
    loop.routes = EveryPath(lambda req: services.Response(302, "", {"Location": req.path}))
    steps = {"/a/": "/b/", "/b/": "/c/", "/c/": loop.url}

    def step(req):
        head, rest = req.path[:3], req.path[3:]
        return services.Response(302, "", {"Location": steps[head] + rest})

    plain = http_server(tmp_path)
    plain.routes = EveryPath(step)
    run, log = run_setup(wine, workdir, "-s", plain.url + "a/dist")
    assert run.returncode == 1, log[-4000:]  # no catalogue
    fetched = {p.rsplit("/", 1)[1] for p in plain.paths()}
    assert "setup.ini" in fetched
    for name in fetched:
        http_requests = [p for p in plain.paths() if p.endswith("/" + name)]
        https_requests = [p for p in loop.paths() if p.endswith("/" + name)]
        assert len(http_requests) == 3, name
        assert len(http_requests) + len(https_requests) == MAX_REDIRECTS + 1, name
        assert (f"Fetch of {plain.url}a/dist/{name} failed: more than {MAX_REDIRECTS} redirects "
                f"(at {loop.url}dist/{name})") in log


NET_USER, NET_PASSWORD, OK = 527, 528, 1


def asking_for_credentials(target, user, password):
    """The route of a server that answers 401 until a request carries the
    pair, then redirects to target + the path."""
    granted = services.basic_auth(user, password)

    def route(req):
        if req.headers.get("authorization") != granted:
            return services.Response(401, "denied", {"WWW-Authenticate": 'Basic realm="k"'})
        return services.Response(302, "", {"Location": target + req.path.lstrip("/")})

    return route


def start_catalogue_fetch(wine, site, options=()):
    """An interactive advanced install with the site given, up to the Next
    that fetches its catalogue: the running setup and its sheet."""
    proc, sheet = harness.to_connection_page(
        wine, ["-a", "-R", ROOT, "-l", CACHE, "-s", site, *options])
    sheet.click(NEXT)
    return proc, sheet


def answer_prompt(wine, user, password):
    """Fills the user name and password prompt that comes up and presses OK."""
    prompt = wine.helper.wait_window(cls="#32770", has_control=NET_USER, timeout=60)
    prompt.set_text(NET_USER, user)
    prompt.set_text(NET_PASSWORD, password)
    prompt.click(OK)


# (case, connection type, the asking server's scheme): the server that asks
# redirects to an https:// server elsewhere (another host for http://,
# another port of localhost for https://).
CREDENTIAL_REDIRECTS = [
    ("our-client-to-wininet", "direct", "http"),
    ("wininet-direct", "direct", "https"),
    ("wininet-proxy", "proxy", "https"),
]


@pytest.mark.parametrize("case,mode,scheme", CREDENTIAL_REDIRECTS,
                         ids=[c[0] for c in CREDENTIAL_REDIRECTS])
def test_typed_credentials_stay_with_the_server_that_asked(trusted_wine, workdir, tmp_path,
                                                           make_repo, certs, https_server,
                                                           http_server, http_proxy, case, mode,
                                                           scheme):
    wine = trusted_wine
    make_repo(tmp_path / "www" / "dist", good_distribution(), compressed_ini=True)
    elsewhere = https_server(tmp_path / "www", *certs["good"])
    routes = {"/dist/" + name: asking_for_credentials(elsewhere.url, "user", "pw")
              for name in ("setup.ini.bz2", "setup.ini")}
    asking = (http_server(tmp_path / "empty", routes) if scheme == "http"
              else https_server(tmp_path / "empty", *certs["good"], routes))
    options, _ = connect(mode, workdir, http_proxy)
    proc, sheet = start_catalogue_fetch(wine, asking.url + "dist", options)
    answer_prompt(wine, "user", "pw")
    wait_page(sheet, 213, timeout=60)  # the chooser: the catalogue came from elsewhere
    sheet.click(CANCEL)
    assert proc.wait(30) == 0
    granted = services.basic_auth("user", "pw")
    # The asking server had the pair (WinINet sends it only after a 401
    # of its own, so there the first retry goes without it).
    assert [r.headers.get("authorization") for r in asking.requests][-1] == granted
    assert elsewhere.paths() == ["/dist/setup.ini.bz2"]
    assert all("authorization" not in r.headers for r in elsewhere.requests)


def answer_prompts_until(wine, sheet, page, user, password, timeout=120):
    """Waits for the sheet to show `page`, answering every user name and
    password prompt that comes up on the way: how many came. A message box
    on the way fails the test."""
    prompts = 0

    def reached():
        nonlocal prompts
        box = wine.helper.find_window(caption=harness.CAPTION, cls="#32770",
                                      has_control=harness.MSGBOX_TEXT_ID)
        if box:
            pytest.fail(f"box on the way to page {page}: {box.message}")
        prompt = wine.helper.find_window(cls="#32770", has_control=NET_USER)
        if prompt:
            prompts += 1
            prompt.set_text(NET_USER, user)
            prompt.set_text(NET_PASSWORD, password)
            prompt.click(OK)
            prompt.wait_gone(10)
        return harness.current_page(sheet) == page

    harness.wait_until(reached, timeout, what=f"page {page}")
    return prompts


def proxied_distribution():
    """More archives than streams, so that fetches meet the proxy's 407 at once."""
    libs = [Package(f"lib{n}", files={f"usr/lib/lib{n}.a": f"{n}\n"}, category="Libs")
            for n in range(6)]
    return [Package("base-files", files={"etc/base.conf": "good\n"},
                    requires=[lib.name for lib in libs]), *libs]


def with_a_tunnel(requests):
    """The requests a proxy logged, once they show a tunnel (else None)."""
    return requests if any(status == 200 for _, _, status in requests) else None


# The proxies that ask: squid keeping its client connections, squid closing
# them after every reply, and one that answers each 407 only after a second
# and then closes (the fetches that got through meanwhile leave their
# tunnels idle for the ones that waited).
ASKING_PROXIES = {
    "squid": lambda squid, slow: squid("pu", "pp"),
    "squid-closing": lambda squid, slow: squid("pu", "pp", close_after_reply=True),
    "slow-407-closing": lambda squid, slow: slow("pu", "pp"),
}


@pytest.mark.parametrize("kind", ASKING_PROXIES)
def test_https_through_a_proxy_that_asks_for_credentials(trusted_wine, workdir, tmp_path,
                                                         make_repo, certs, https_server,
                                                         squid_proxy, slow_refusing_proxy, kind):
    wine = trusted_wine
    repo = make_repo(tmp_path / "www" / "dist", proxied_distribution(), compressed_ini=True)
    web = https_server(tmp_path / "www", *certs["good"], keep_alive=True)
    proxy = ASKING_PROXIES[kind](squid_proxy, slow_refusing_proxy)
    proc, sheet = start_catalogue_fetch(wine, web.url + "dist", ["-p", proxy.address])
    try:
        prompts = answer_prompts_until(wine, sheet, 213, "pu", "pp")
        harness.next_past_summary(sheet)
        prompts += answer_prompts_until(wine, sheet, 219, "pu", "pp")
    finally:
        # A CONNECT sent inside a tunnel reaches the server.
        assert [r.method for r in web.requests if r.method != "GET"] == []
    sheet.click(0x3025)  # Finish
    assert proc.wait(30) == 0
    assert prompts == 1
    db = installed_db(wine)
    assert db and sorted(line.split()[0] for line in db.splitlines()[1:]) == sorted(
        ["base-files"] + [f"lib{n}" for n in range(6)]), db
    # Everything meant for the server went through a tunnel: the proxy saw
    # only CONNECTs to it, and the server only GETs over TLS. (squid logs a
    # tunnel when it closes, which may be just after the run.)
    seen = harness.wait_until(lambda: with_a_tunnel(proxy.requests()), 10,
                              what="a tunnel in the proxy's log")
    assert {(method, url) for method, url, _ in seen} == {("CONNECT", f"localhost:{web.port}")}, seen
    assert {status for _, _, status in seen} == {407, 200}, seen
    assert web.paths()[0] == "/dist/setup.ini.bz2"
    assert archive_paths(repo, "/dist/") <= set(web.paths())
    assert web.tls_errors == []
