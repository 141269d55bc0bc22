"""The TLS test tooling: certificates from a test CA that verify only as
each is meant to, the https and redirect servers, and trustroot.exe, which
makes one prefix trust the CA."""

import hashlib
import http.client
import ssl
import subprocess
import urllib.error
import urllib.request

import pytest

import harness
import services

TRUSTROOT_EXE = harness.BUILD / "tests" / "trustroot.exe"
# The "ROOT" system store of the current user, where the helper adds.
ROOT_STORE = r"HKCU\Software\Microsoft\SystemCertificates\ROOT\Certificates"


@pytest.fixture(scope="module")
def cas(tmp_path_factory):
    base = tmp_path_factory.mktemp("ca")
    return services.TestCA(base / "test"), services.TestCA(base / "other", "Other CA")


def fetch(url, ca):
    context = ssl.create_default_context(cafile=str(ca.pem))
    try:
        return urllib.request.urlopen(url, context=context, timeout=10).read()
    except urllib.error.URLError as e:
        return str(e.reason)


def test_each_certificate_verifies_only_as_meant(tmp_path, cas):
    ca, other = cas
    (tmp_path / "setup.ini").write_text("setup-timestamp: 1\n")
    cases = [
        (ca.server_cert(), b"setup-timestamp: 1\n"),
        (ca.server_cert("wrong.example"), "Hostname mismatch"),
        (ca.server_cert(not_before="20200101000000Z", not_after="20210101000000Z"),
         "certificate has expired"),
        (other.server_cert(), "unable to get local issuer certificate"),
    ]
    for (cert, key), expected in cases:
        server = services.HttpsServer(tmp_path, cert, key)
        try:
            assert server.url.startswith("https://localhost:")
            result = fetch(server.url + "setup.ini", ca)
            if isinstance(expected, bytes):
                assert result == expected
            else:
                assert expected in result
                harness.wait_until(lambda: server.tls_errors, 5, what="the refused handshake")
        finally:
            server.stop()


def test_redirect_server_moves_every_path(tmp_path):
    server = services.RedirectServer("https://localhost:1234/base/", status=302)
    try:
        for path in ("/setup.ini", "/release/a/a-1.tar.bz2"):
            conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
            conn.request("GET", path)
            reply = conn.getresponse()
            assert (reply.status, reply.getheader("Location")) == (
                302, "https://localhost:1234/base/" + path[1:])
        assert server.paths() == ["/setup.ini", "/release/a/a-1.tar.bz2"]
    finally:
        server.stop()


def test_crl_revokes_a_certificate(cas):
    ca, _ = cas
    cert, _ = ca.server_cert(crl_url="http://127.0.0.1:9/ca.crl")
    crl = ca.crl([cert])
    text = subprocess.run(["openssl", "crl", "-inform", "DER", "-noout", "-text"], input=crl,
                          capture_output=True, check=True).stdout.decode()
    serial = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-serial"],
                            capture_output=True, text=True, check=True).stdout
    assert "Serial Number: " + serial.strip().split("=")[1] in text


def test_trustroot_adds_the_ca_to_this_prefix_only(wine, cas):
    ca, _ = cas
    der = subprocess.run(["openssl", "x509", "-in", ca.pem, "-outform", "DER"],
                         capture_output=True, check=True).stdout
    thumbprint = hashlib.sha1(der).hexdigest().upper()
    key = ROOT_STORE + "\\" + thumbprint
    assert wine.reg_export(key) is None
    (wine.drive_c / "ca.der").write_bytes(der)
    for path in (ca.pem, wine.drive_c / "ca.der"):  # PEM and DER files
        run = wine.run([TRUSTROOT_EXE, wine.winpath(path)])
        assert run.returncode == 0, run.stderr
    assert wine.reg_export(key) is not None
    (wine.drive_c / "junk.pem").write_text("-----BEGIN CERTIFICATE-----\nnot base64\n")
    assert wine.run([TRUSTROOT_EXE, wine.winpath(wine.drive_c / "junk.pem")]).returncode == 2
    assert wine.run([TRUSTROOT_EXE, r"C:\missing.pem"]).returncode == 2
    assert wine.run([TRUSTROOT_EXE]).returncode == 1
