"""The test machinery itself: the window helper against Wine's notepad and the
wizard's first page, registry reads, the network services and the archive builder."""

import ftplib
import hashlib
import socket
import subprocess
import urllib.error
import urllib.request

import pytest

import harness
import packages
import services


def test_helper_drives_boxes_and_edits(wine, workdir):
    proc = wine.start_setup(["nosuch.txt"], cwd=workdir, exe="notepad")
    box = wine.helper.wait_message_box(caption="ОШИБКА")
    assert "«nosuch.txt»" in box.message and "\n" in box.message
    assert {c.id for c in box.controls() if c.cls == "Button"} >= {harness.IDYES, harness.IDNO}
    assert proc.running()
    box.click(harness.IDNO)
    assert box.wait_gone()

    main = wine.helper.wait_window(cls="Notepad")
    main.set_text(0, "Привет\tмир")
    assert main.text(0) == "Привет\tмир"
    main.close()
    assert proc.wait(20) == 0
    assert wine.reg_value(r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog") == 0
    assert wine.reg_export(r"HKCU\Software\NoSuchKey") is None
    # Desktop, Documents, ... are the prefix's own folders, not links to the home.
    assert not [p for p in wine.c("users").glob("*/*") if p.is_symlink()]


def test_helper_reads_the_wizard_and_refuses_disabled_buttons(wine, workdir):
    proc = wine.start_setup([], cwd=workdir)
    sheet = wine.helper.wait_window(cls="#32770", has_control=0x3024)  # Next
    # The page posts its button states when it is shown: wait for them.
    harness.wait_until(lambda: not sheet.control(0x3023).enabled, 10,
                       what="Back disabled on the first page")
    back, next_ = sheet.control(0x3023), sheet.control(0x3024)
    assert next_.visible and next_.enabled and back.visible and not back.enabled
    pages = [c for c in sheet.controls() if c.cls == "#32770" and c.parent == sheet.hwnd]
    assert any(c.visible for c in pages), "the current page is a visible child dialog"
    with pytest.raises(harness.NotClickable):
        sheet.click(0x3023)
    assert proc.running()


def test_services_and_archives(tmp_path, http_server, ftp_server, http_proxy, http_ftp_proxy,
                               make_repo):
    repo = make_repo(tmp_path / "repo", [
        packages.Package("foo", files={"usr/bin/foo": "x", "etc/foo/": None}),
        packages.Package("foo", "0.9-1", trust="prev", compression="gz"),
        packages.Package("bar", requires=["foo"]),
    ], compressed_ini=True)
    assert "@ foo\n" in repo.ini_text and "[prev]\nversion: 0.9-1\n" in repo.ini_text
    foo = repo.archive("foo", "1.0-1")
    listing = subprocess.run(["tar", "-tjf", foo.path], capture_output=True, text=True).stdout
    assert listing.split() == ["etc/", "etc/foo/", "usr/", "usr/bin/", "usr/bin/foo"]
    assert foo.md5 == hashlib.md5(foo.path.read_bytes()).hexdigest()

    denied = services.Response(401, "no", {"WWW-Authenticate": 'Basic realm="x"'})
    web = http_server(repo.directory, {"/secret": denied})
    assert urllib.request.urlopen(web.url + "setup.ini").read() == repo.ini_path.read_bytes()
    try:
        urllib.request.urlopen(web.url + "secret")
        raise AssertionError("scripted 401 not sent")
    except urllib.error.HTTPError as e:
        assert e.code == 401

    proxy = http_proxy()
    opener = urllib.request.build_opener(
        urllib.request.ProxyHandler({"http": "http://" + proxy.address}))
    assert opener.open(web.url + foo.rel).read() == foo.path.read_bytes()
    assert proxy.requests() == [f"GET {web.url}{foo.rel} HTTP/1.1"]
    assert web.paths() == ["/setup.ini", "/secret", "/" + foo.rel]

    ftp = ftp_server(repo.directory, "user", "secret")
    client = ftplib.FTP()
    client.connect("127.0.0.1", ftp.port)
    client.login("user", "secret")
    assert "setup.ini.bz2" in client.nlst()
    client.quit()
    assert ("USER", "user") in ftp.commands

    # The proxy of our own: Basic proxy authorisation, http:// and ftp:// URLs.
    own = http_ftp_proxy("pu", "pp")
    auth = {"Proxy-Authorization": services.basic_auth("pu", "pp")}
    assert proxy_get(own, web.url + "setup.ini")[0] == 407
    assert proxy_get(own, web.url + "setup.ini", auth) == (200, repo.ini_path.read_bytes())
    ftp_url = f"ftp://user:secret@127.0.0.1:{ftp.port}/setup.ini"
    assert proxy_get(own, ftp_url, auth) == (200, repo.ini_path.read_bytes())
    assert proxy_get(own, ftp_url.replace("secret", "wrong"), auth)[0] == 500
    assert own.request_lines()[-1] == f"GET {ftp_url.replace('secret', 'wrong')} HTTP/1.0"


def proxy_get(proxy, url, headers=None):
    """An HTTP/1.0 proxy request as the installer sends it: (status, body)."""
    lines = [f"GET {url} HTTP/1.0"] + [f"{k}: {v}" for k, v in (headers or {}).items()]
    with socket.create_connection(("127.0.0.1", proxy.port), timeout=30) as s:
        s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        reply = b"".join(iter(lambda: s.recv(65536), b""))
    head, _, body = reply.partition(b"\r\n\r\n")
    return int(head.split()[1]), body
