"""scripts/sign-release: a copy of setup.exe signed with Authenticode by a
code-signing certificate from a test CA, checked by osslsigncode (signature
and chain) and under Wine by WinVerifyTrust (tests/helper/verifytrust.cc).
Wine checks the signature and the file's digest but not the chain up to a
trusted root: the chain is judged by osslsigncode alone."""

import shutil
import subprocess

import pytest

import harness

SIGN_RELEASE = harness.TOP / "scripts" / "sign-release"
VERIFYTRUST_EXE = harness.BUILD / "tests" / "verifytrust.exe"
TRUST_E_BAD_DIGEST, TRUST_E_NOSIGNATURE = 0x80096010, 0x800B0100


def openssl(*args):
    subprocess.run(["openssl", *map(str, args)], check=True, capture_output=True)


def make_ca(directory, name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", directory / f"{name}.key",
            "-out", directory / f"{name}.pem", "-subj", f"/CN={name}", "-days", "2",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return directory / f"{name}.pem"


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    """A test CA, a code-signing certificate it issued, and another CA."""
    d = tmp_path_factory.mktemp("pki")
    ca = make_ca(d, "Kartova Test CA")
    other = make_ca(d, "Another CA")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", d / "signer.key",
            "-out", d / "signer.csr", "-subj", "/CN=Kartova test release signer")
    (d / "ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                           "extendedKeyUsage=codeSigning\n")
    openssl("x509", "-req", "-in", d / "signer.csr", "-CA", ca, "-CAkey", d / "Kartova Test CA.key",
            "-CAcreateserial", "-out", d / "signer.pem", "-days", "2", "-extfile", d / "ext")
    return {"ca": ca, "other": other, "cert": d / "signer.pem", "key": d / "signer.key"}


def sign_release(*args):
    return subprocess.run([SIGN_RELEASE, *map(str, args)], capture_output=True, text=True)


def changed_copy(signed, to):
    """The signed file with one byte of its code changed."""
    data = bytearray(signed.read_bytes())
    data[0x1000] ^= 0x01
    to.write_bytes(data)
    return to


def verifytrust(wine, path):
    run = wine.run([VERIFYTRUST_EXE, wine.winpath(path)], timeout=60)
    out = run.stdout.decode(errors="replace")
    assert out.startswith("trust 0x"), out + run.stderr.decode(errors="replace")
    return run.returncode, int(out.split()[1], 16)


def test_signed_installer_verifies_against_its_ca_only_and_not_once_changed(wine, tmp_path,
                                                                            pki):
    unsigned = tmp_path / "unsigned.exe"
    shutil.copy(harness.SETUP_EXE, unsigned)
    signed = tmp_path / "setup.exe"
    shutil.copy(harness.SETUP_EXE, signed)
    signed.chmod(0o751)
    result = sign_release("--cert", pki["cert"], "--key", pki["key"], signed)
    assert result.returncode == 0, result.stderr
    assert signed.read_bytes() != unsigned.read_bytes()
    assert signed.stat().st_mode & 0o777 == 0o751
    assert not list(tmp_path.glob("*.signing"))
    changed = changed_copy(signed, tmp_path / "changed.exe")

    # osslsigncode: the signature and the chain up to the given root.
    assert sign_release("--verify", "--ca", pki["ca"], signed).returncode == 0
    refused = sign_release("--verify", "--ca", pki["other"], signed)
    assert refused.returncode != 0
    assert f"{signed}: signature does NOT verify" in refused.stderr
    for path in (changed, unsigned):
        assert sign_release("--verify", "--ca", pki["ca"], path).returncode != 0, path
    # One bad file among good ones fails the whole check.
    assert sign_release("--verify", "--ca", pki["ca"], signed, changed).returncode != 0

    # Windows' own check, under Wine: the digest and the signature.
    assert verifytrust(wine, signed) == (0, 0)
    assert verifytrust(wine, changed) == (1, TRUST_E_BAD_DIGEST)
    assert verifytrust(wine, unsigned) == (1, TRUST_E_NOSIGNATURE)


def test_failed_signing_leaves_the_file_as_it_was(tmp_path, pki):
    target = tmp_path / "setup.exe"
    shutil.copy(harness.SETUP_EXE, target)
    before = target.read_bytes()
    # The other CA's key does not belong to the certificate.
    result = sign_release("--cert", pki["cert"], "--key", pki["other"].with_suffix(".key"),
                          target)
    assert result.returncode != 0
    assert f"sign-release: could not sign {target}" in result.stderr
    assert target.read_bytes() == before
    assert not list(tmp_path.glob("*.signing"))


@pytest.mark.parametrize("args", [
    [],
    ["--cert", "c.pem", "x.exe"],
    ["--verify", "x.exe"],
    ["--verify", "--ca", "a.pem", "--key", "k.pem", "x.exe"],
])
def test_incomplete_command_lines_are_refused(tmp_path, args):
    (tmp_path / "x.exe").write_bytes(b"MZ")
    result = subprocess.run([SIGN_RELEASE, *args], capture_output=True, text=True, cwd=tmp_path)
    assert result.returncode == 2
    assert "usage: scripts/sign-release" in result.stderr
