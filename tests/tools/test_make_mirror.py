"""scripts/make-mirror: the catalogue it writes, its keys and signatures
(checked with openssl here; tests/unit/crypto checks them with CNG), the
generator of a build's trusted key list, and scripts/build's check of it."""

import bz2
import hashlib
import importlib.machinery
import importlib.util
import os
import re
import signal
import subprocess
import tarfile
import time
from pathlib import Path

import pytest

TOP = Path(__file__).resolve().parents[2]
MAKE_MIRROR = TOP / "scripts" / "make-mirror"
KEYS_GENERATOR = TOP / "cmake" / "catalogue_keys.py"
SPKI_PREFIX = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200")


def load_tool():
    loader = importlib.machinery.SourceFileLoader("make_mirror", str(MAKE_MIRROR))
    spec = importlib.util.spec_from_loader("make_mirror", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


tool = load_tool()


def run(*args, check=True):
    result = subprocess.run([str(MAKE_MIRROR), *map(str, args)], capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"make-mirror {args} failed: {result.stderr}")
    return result


def archive(mirror, rel, content="x"):
    path = Path(mirror, rel)
    path.parent.mkdir(parents=True, exist_ok=True)
    staging = path.parent / (path.name + ".file")
    staging.write_text(content)
    mode = "w:bz2" if rel.endswith(".bz2") else "w:gz" if rel.endswith(".gz") else "w"
    with tarfile.open(path, mode) as tar:
        tar.add(staging, arcname="usr/share/" + path.name)
    staging.unlink()
    return path


def describe(directory, name, text):
    path = Path(directory, f"{name}.pkg")
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def blocks(ini):
    """{package: [lines of its block]} of a catalogue."""
    found = {}
    for block in ini.split("\n\n")[1:]:
        lines = block.strip("\n").split("\n")
        if lines and lines[0].startswith("@ "):
            found[lines[0][2:]] = lines[1:]
    return found


@pytest.fixture
def mirror(tmp_path):
    m = tmp_path / "mirror"
    for rel in ("release/hello/hello-1.9-1.tar.gz", "release/hello/hello-1.10-1.tar.bz2",
                "release/hello/hello-1.10-1-src.tar.bz2", "release/hello/hello-1.2-1.tar",
                "release/hello/hello-2.0-0.tar.bz2", "release/base-files/base-files-3-1.tar.bz2"):
        archive(m, rel, rel)
    describe(m / "release/hello", "hello",
             "# the greeting\nsdesc: Привет, greeting\nldesc: Prints a greeting.\n"
             "  And a second line.\ncategory: Base Utils\nrequires: base-files\ntest: 2.0-0\n")
    describe(m / "release/base-files", "base-files", "sdesc: Base files\ncategory: Base\n")
    return m


def test_catalogue_lists_every_archive_with_its_size_and_digests(mirror):
    run("--timestamp", 1700000000, mirror)
    data = (mirror / "setup.ini").read_bytes()
    assert bz2.decompress((mirror / "setup.ini.bz2").read_bytes()) == data
    assert not (mirror / "setup.ini.sig").exists()
    ini = data.decode("cp1251")
    assert ini.startswith("# Made by scripts/make-mirror.\nsetup-timestamp: 1700000000\n"
                          "setup-version: 2.579\n\n")
    packages = blocks(ini)
    assert list(packages) == ["base-files", "hello"]
    hello = packages["hello"]
    assert "\n".join(hello).startswith(
        'sdesc: "Привет, greeting"\nldesc: "Prints a greeting.\nAnd a second line."\n'
        "category: Base Utils\nrequires: base-files\nversion: 1.10-1\n")
    # Newest first (1.10 after 1.9 as versions compare), the named test
    # version last; every section repeats the version's own fields.
    versions = [line.split()[1] for line in hello if line.startswith("version:")]
    assert versions == ["1.10-1", "1.9-1", "1.2-1", "2.0-0"]
    assert [line for line in hello if line.startswith("[")] == ["[prev]", "[prev]", "[test]"]
    assert hello.count("requires: base-files") == 4
    assert hello.count('sdesc: "Привет, greeting"') == 4
    lines = [line for block in packages.values() for line in block
             if line.startswith(("install:", "source:"))]
    assert len(lines) == 6
    for line in lines:
        keyword, rel, size, md5, sha256 = line.split(" ")
        content = (mirror / rel).read_bytes()
        assert (int(size), md5, sha256) == (len(content), hashlib.md5(content).hexdigest(),
                                            hashlib.sha256(content).hexdigest()), line
    assert "source: release/hello/hello-1.10-1-src.tar.bz2 " in ini
    assert hello.index("version: 1.10-1") < hello.index(
        next(line for line in hello if line.startswith("source:")))


def test_catalogue_is_dated_now_unless_told_otherwise(mirror):
    """A keyed build refuses a stale catalogue: one made now must carry the
    time it was made; --timestamp and SOURCE_DATE_EPOCH (for reproducible
    mirrors) set another."""
    def stamp(*args, env=None):
        result = subprocess.run([str(MAKE_MIRROR), *map(str, args), mirror], capture_output=True,
                                text=True, env=env, check=True)
        assert result.returncode == 0
        return int(re.search(r"^setup-timestamp: (\d+)$", (mirror / "setup.ini").read_text("cp1251"),
                             re.M).group(1))
    plain = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    before = int(time.time())
    assert before <= stamp(env=plain) <= int(time.time())
    assert stamp("--timestamp", 1700000000, env=plain) == 1700000000
    assert stamp(env=dict(plain, SOURCE_DATE_EPOCH="1600000000")) == 1600000000
    assert stamp("--timestamp", 5, env=dict(plain, SOURCE_DATE_EPOCH="1600000000")) == 5


def test_sha256_can_be_left_out_for_older_installers(tmp_path):
    m = tmp_path / "m"
    path = archive(m, "rel/tool/tool-1.0-1.tar.bz2")
    source = archive(m, "rel/tool/tool-1.0-1-src.tar.bz2", "source")
    describe(m, "tool", "sdesc: Tool\n")
    run("--no-sha256", m)
    ini = (m / "setup.ini").read_text("cp1251")
    for keyword, file in (("install", path), ("source", source)):
        data = file.read_bytes()
        line = f"{keyword}: {file.relative_to(m).as_posix()} {len(data)} {hashlib.md5(data).hexdigest()}"
        assert line + "\n" in ini
    assert hashlib.sha256(path.read_bytes()).hexdigest() not in ini


def test_explicit_trust_and_test_only_packages(tmp_path):
    m = tmp_path / "m"
    for v in ("1.0-1", "2.0-1", "3.0-1"):
        archive(m, f"p/a/a-{v}.tar.bz2", v)
    archive(m, "p/b/b-0.1-1.tar.bz2")
    describe(m, "a", "curr: 2.0-1\nprev: 3.0-1\n")
    describe(m, "b", "test: 0.1-1\n")
    run(m)
    packages = blocks((m / "setup.ini").read_text("cp1251"))
    a = [line for line in packages["a"] if line.startswith(("[", "version:"))]
    assert a == ["version: 2.0-1", "[prev]", "version: 3.0-1", "[prev]", "version: 1.0-1"]
    # Without a current version the first section needs its trust line.
    assert packages["b"][:3] == ['sdesc: "b"', "[test]", 'sdesc: "b"']


@pytest.mark.parametrize("files, description, message", [
    ({}, "sdesc: x\n", "no archive of tool in"),
    ({"t/tool-1.0-1.tar.bz2": "x"}, 'sdesc: say "hi"\n', "sdesc cannot hold a double quote"),
    ({"t/tool-1.0-1.tar.bz2": "x"}, "sdesc: x\nsdesc: y\n", '"sdesc" given twice'),
    ({"t/tool-1.0-1.tar.bz2": "x"}, "homepage: x\n", 'unknown field "homepage"'),
    ({"t/tool-1.0-1.tar.bz2": "x"}, "  continued\n", "a continuation line before any field"),
    ({"t/tool-1.0-1.tar.bz2": "x"}, "curr: 9-9\n", "curr: no archive of version 9-9"),
    ({"t/tool-1.0-1.tar.bz2": "x"}, "requires: a@b\n", "'a@b' is not one catalogue word"),
    ({"t/tool-1.0-1.tar.bz2": "x"}, "sdesc: 日本\n", "outside code page 1251"),
    ({"t t/tool-1.0-1.tar.bz2": "x"}, "", "'t t/tool-1.0-1.tar.bz2' is not one catalogue word"),
])
def test_refuses_what_the_catalogue_cannot_say(tmp_path, files, description, message):
    m = tmp_path / "m"
    m.mkdir()
    for rel, content in files.items():
        archive(m, rel, content)
    describe(m, "tool", description)
    result = run(m, check=False)
    assert result.returncode == 1
    assert message in result.stderr
    assert not (m / "setup.ini").exists()


def test_archives_nobody_describes_are_skipped_with_a_warning(tmp_path):
    m = tmp_path / "m"
    archive(m, "x/tool-1.0-1.tar.bz2")
    archive(m, "x/stray-2.0-1.tar.bz2")
    describe(m, "tool", "")
    result = run(m)
    assert "stray-2.0-1.tar.bz2 skipped: no stray.pkg describes it" in result.stderr
    assert list(blocks((m / "setup.ini").read_text("cp1251"))) == ["tool"]


def test_descriptions_from_another_directory(tmp_path):
    m, d = tmp_path / "m", tmp_path / "descriptions"
    archive(m, "x/tool-1.0-1.tar.bz2")
    describe(d, "tool", "sdesc: Kept apart\n")
    run("--descriptions", d, m)
    assert 'sdesc: "Kept apart"' in (m / "setup.ini").read_text("cp1251")


@pytest.mark.parametrize("a, b, order", [
    ("1.10", "1.9", 1), ("1.0", "1.00", 0), ("1.0a", "1.0", 1), ("2.579", "2.580", -1),
    ("1.01", "1.1", 0), ("a1", "1a", -1), ("", "1", -1), ("1.0-2", "1.0-10", -1),
])
def test_versions_order_as_the_installer_orders_them(a, b, order):
    assert tool.version_compare(a, b) == order
    assert tool.version_compare(b, a) == -order


@pytest.mark.parametrize("name, parsed", [
    ("foo-1.2-3.tar.bz2", ("foo", "1.2-3", False)),
    ("foo-bar-2.0-1-src.tar.bz2", ("foo-bar", "2.0-1", True)),
    ("foo.tar.gz", ("foo", "0.0", False)),
    ("FOO-1.0.TAR.BZ2", ("FOO", "1.0", False)),
    ("foo-1.0-SRC.tar.bz2", ("foo", "1.0", True)),
    ("foo-1.0.zip", None),
])
def test_archive_names_read_as_the_installer_reads_them(name, parsed):
    assert tool.parse_archive_name(name) == parsed


# ---------------------------------------------------------------- keys and signatures

def public_pem(tmp_path, point):
    der = tmp_path / "public.der"
    der.write_bytes(SPKI_PREFIX + b"\x04" + point)
    pem = tmp_path / "public.pem"
    subprocess.run(["openssl", "pkey", "-pubin", "-inform", "DER", "-in", der, "-out", pem],
                   check=True)
    return pem


def der_signature(raw):
    def integer(value):
        value = value.lstrip(b"\x00") or b"\x00"
        if value[0] & 0x80:
            value = b"\x00" + value
        return b"\x02" + bytes([len(value)]) + value
    body = integer(raw[:32]) + integer(raw[32:])
    return b"\x30" + bytes([len(body)]) + body


def openssl_verifies(tmp_path, point, raw, data):
    (tmp_path / "sig.der").write_bytes(der_signature(raw))
    (tmp_path / "data").write_bytes(data)
    result = subprocess.run(["openssl", "dgst", "-sha256", "-verify", public_pem(tmp_path, point),
                             "-signature", tmp_path / "sig.der", tmp_path / "data"],
                            capture_output=True)
    return result.returncode == 0


def signatures_in(path):
    text = path.read_text()
    assert text.startswith("kartova-signature 1\n")
    return re.findall(r"key: ([0-9a-f]{16})\necdsa-p256-sha256: (\S+)\n", text)


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    base = tmp_path_factory.mktemp("keys")
    made = {}
    for name in ("old", "new"):
        out = run("--new-key", base / name, "--key-name", f"{name} key").stdout
        point, key_name = tool.read_key_line(out)
        made[name] = (base / name / "catalogue-key.pem", point)
        assert key_name == f"{name} key"
        assert (base / name / "catalogue-key.pub").read_text() == out
        assert os.stat(base / name / "catalogue-key.pem").st_mode & 0o777 == 0o600
    return made


def test_new_key_prints_the_build_setting_line_and_keeps_an_existing_key(tmp_path, keys):
    pem, point = keys["old"]
    assert tool.public_point(pem) == point
    again = run("--new-key", pem.parent, check=False)
    assert again.returncode == 1 and "exists already" in again.stderr
    assert tool.public_point(pem) == point


def test_signatures_verify_with_openssl_for_each_key(tmp_path, keys, mirror):
    run("--sign", keys["old"][0], "--sign", keys["new"][0], mirror)
    catalogue = (mirror / "setup.ini").read_bytes()
    entries = signatures_in(mirror / "setup.ini.sig")
    assert [k for k, _ in entries] == [hashlib.sha256(keys[n][1]).digest()[:8].hex()
                                       for n in ("old", "new")]
    for (_, signature), name in zip(entries, ("old", "new")):
        raw = tool.base64.b64decode(signature, validate=True)
        assert len(raw) == 64
        assert openssl_verifies(tmp_path, keys[name][1], raw, catalogue)
        assert not openssl_verifies(tmp_path, keys[name][1], raw, catalogue + b"\n")


def test_signing_alone_keeps_the_catalogue_and_remaking_drops_a_stale_signature(keys, mirror):
    (mirror / "setup.ini").write_bytes(b"setup-timestamp: 1\n")
    result = run("--only-sign", mirror, check=False)
    assert result.returncode == 2 and "--only-sign needs --sign" in result.stderr
    run("--only-sign", "--sign", keys["old"][0], mirror)
    assert (mirror / "setup.ini").read_bytes() == b"setup-timestamp: 1\n"
    assert len(signatures_in(mirror / "setup.ini.sig")) == 1
    run(mirror)
    assert not (mirror / "setup.ini.sig").exists()


def test_many_signatures_convert_from_der(tmp_path, keys):
    # r or s below 2^255 (a shorter DER integer) or above (a leading zero
    # byte) come up in every few signatures; all must verify.
    pem, point = keys["new"]
    for i in range(12):
        data = f"catalogue {i}\n".encode()
        signature = tool.sign(data, [pem])
        raw = tool.base64.b64decode(signature.split("ecdsa-p256-sha256: ")[1])
        assert openssl_verifies(tmp_path, point, raw, data), i


# ---------------------------------------------------------------- a build's key list

def generate(tmp_path, text):
    keyfile = tmp_path / "keys.txt"
    keyfile.write_text(text)
    out = tmp_path / "trusted_keys.cc"
    result = subprocess.run(["/usr/bin/python3", KEYS_GENERATOR, out, keyfile],
                            capture_output=True, text=True)
    return result, out


def test_key_list_compiles_in_each_key_of_the_file(tmp_path, keys):
    lines = [tool.key_line(keys["old"][1], 'old "quoted" \\ key'), "", "# retired:",
             tool.key_line(keys["new"][1], "")]
    result, out = generate(tmp_path, "\n".join(lines) + "\n")
    assert result.returncode == 0, result.stderr
    source = out.read_text()
    for _, point in keys.values():
        assert ", ".join(f"0x{b:02x}" for b in point) in source
    assert r'"old \"quoted\" \\ key"' in source
    assert "count = sizeof keys / sizeof keys[0];" in source
    empty = subprocess.run(["/usr/bin/python3", KEYS_GENERATOR, tmp_path / "none.cc"], check=True)
    assert empty.returncode == 0
    assert "count = 0;" in (tmp_path / "none.cc").read_text()


def test_key_list_carries_the_maximum_catalogue_age(tmp_path, keys):
    keyfile = tmp_path / "keys.txt"
    keyfile.write_text(tool.key_line(keys["old"][1], "old") + "\n")
    out = tmp_path / "trusted_keys.cc"
    for args, days in [((), 0), (("--max-age", "30"), 30), (("--max-age", "007"), 7)]:
        subprocess.run(["/usr/bin/python3", KEYS_GENERATOR, out, keyfile, *args], check=True)
        assert f"unsigned catalogue_max_age_days() {{ return {days}; }}" in out.read_text()
    out.unlink()
    for args, message in [((keyfile, "--max-age", "0"), "expected a whole number of days"),
                          ((keyfile, "--max-age", "-3"), "expected a whole number of days"),
                          ((keyfile, "--max-age", "1e3"), "expected a whole number of days"),
                          (("--max-age", "30"), "only a keyed build checks a catalogue's age")]:
        result = subprocess.run(["/usr/bin/python3", KEYS_GENERATOR, out, *args],
                                capture_output=True, text=True)
        assert result.returncode != 0 and message in result.stderr, (args, result.stderr)
        assert not out.exists()


@pytest.mark.parametrize("line, message", [
    ("ecdsa-p256 1234", "expected \"ecdsa-p256 <128 hex digits"),
    ("rsa " + "ab" * 64, "expected \"ecdsa-p256 <128 hex digits"),
    ("ecdsa-p256 " + "00" * 64 + " name", "not a P-256 public key"),
])
def test_key_list_refuses_what_is_no_key(tmp_path, keys, line, message):
    good = tool.key_line(keys["old"][1], "good")
    result, out = generate(tmp_path, good + "\n" + line + "\n")
    assert result.returncode != 0
    assert f"keys.txt:2: {message}" in result.stderr
    assert not out.exists()


@pytest.mark.parametrize("text", ["", "# retired:\n# ecdsa-p256 " + "ab" * 64 + " old\n\n"])
def test_key_list_of_a_file_without_a_key_is_refused(tmp_path, text):
    result, out = generate(tmp_path, text)
    assert result.returncode != 0
    assert "keys.txt: no key in the file: a keyed build needs one" in result.stderr
    assert not out.exists()


# ---------------------------------------------------------------- scripts/build with a key file

def build(build_dir, *args):
    """scripts/build into `build_dir`. A build that starts to compile runs
    into the time limit, and is stopped with all it started."""
    process = subprocess.Popen([str(TOP / "scripts" / "build"), *map(str, args)],
                               env=dict(os.environ, BUILD_DIR=str(build_dir)),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
    try:
        stdout, stderr = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        stdout, stderr = process.communicate()
        pytest.fail(f"scripts/build went on to build: {stdout}")
    return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)


def test_keyed_build_without_a_key_fails_before_it_builds(tmp_path, keys):
    keyfile = tmp_path / "keys.txt"
    keyfile.write_text("# the key comes later\n")
    result = build(tmp_path / "fresh", "--catalogue-keys", keyfile)
    assert result.returncode == 1
    assert "no key in the file" in result.stderr
    assert f"scripts/build: no keyed build with the key file {keyfile}" in result.stderr
    assert "a keyed build" not in result.stdout
    assert not (tmp_path / "fresh").exists()

    # A keyed build directory whose key file has lost its keys since: the
    # script refuses it, and so does a build run without the script.
    existing = tmp_path / "existing"
    keyfile.write_text(tool.key_line(keys["old"][1], "old") + "\n")
    subprocess.run(["cmake", "-S", TOP, "-B", existing, "-G", "Ninja",
                    f"-DCMAKE_TOOLCHAIN_FILE={TOP / 'cmake' / 'mingw-i686.cmake'}",
                    f"-DKARTOVA_CATALOGUE_KEYS={keyfile}"], check=True, capture_output=True)
    keyfile.write_text("# retired:\n# " + tool.key_line(keys["old"][1], "old") + "\n")
    result = build(existing)
    assert result.returncode == 1
    assert "no key in the file" in result.stderr
    assert "a keyed build" not in result.stdout
    assert not (existing / "setup.exe").exists()
    listing = subprocess.run(["ninja", "-C", existing, "generated/catalogue/trusted_keys.cc"],
                             capture_output=True, text=True, timeout=60)
    assert listing.returncode != 0
    assert "no key in the file" in listing.stdout + listing.stderr


def cache_value(build_dir, name):
    text = (build_dir / "CMakeCache.txt").read_text()
    match = re.search(rf"^{name}:[A-Z]*=(.*)$", text, re.M)
    return match.group(1) if match else None


@pytest.mark.parametrize("args, message", [
    (["--catalogue-max-age=7"], "--catalogue-max-age needs a keyed build"),
    (["--no-catalogue-keys", "--catalogue-max-age=7"], "--catalogue-max-age needs a keyed build"),
    (["--catalogue-max-age=-1"], "--catalogue-max-age=-1: expected whole days"),
    (["--catalogue-max-age=7d"], "--catalogue-max-age=7d: expected whole days"),
])
def test_catalogue_max_age_is_refused_without_keys_or_days(tmp_path, args, message):
    result = build(tmp_path / "fresh", *args)
    assert result.returncode == 2
    assert message in result.stderr
    assert not (tmp_path / "fresh").exists()


def test_catalogue_max_age_reaches_the_build_and_stays_with_it(tmp_path, keys):
    """Set on a keyed build directory, the limit is compiled into the key
    list and kept for later builds there; =0 takes it away. (The key file
    has lost its keys, so that each scripts/build stops before it compiles,
    after it has set the build up.)"""
    keyfile = tmp_path / "keys.txt"
    good = tool.key_line(keys["old"][1], "old") + "\n"
    keyfile.write_text(good)
    existing = tmp_path / "existing"
    subprocess.run(["cmake", "-S", TOP, "-B", existing, "-G", "Ninja",
                    f"-DCMAKE_TOOLCHAIN_FILE={TOP / 'cmake' / 'mingw-i686.cmake'}",
                    f"-DKARTOVA_CATALOGUE_KEYS={keyfile}"], check=True, capture_output=True)
    listing = existing / "generated" / "catalogue" / "trusted_keys.cc"

    def build_with(*args):
        keyfile.write_text("# later\n")
        result = build(existing, *args)
        assert result.returncode == 1 and "no key in the file" in result.stderr
        keyfile.write_text(good)
        subprocess.run(["ninja", "-C", existing, "generated/catalogue/trusted_keys.cc"],
                       check=True, capture_output=True, timeout=60)
        return listing.read_text()

    assert "return 0; }" in build_with()
    assert "return 14; }" in build_with("--catalogue-max-age=14")
    assert cache_value(existing, "KARTOVA_CATALOGUE_MAX_AGE") == "14"
    assert "return 14; }" in build_with()
    assert "return 0; }" in build_with("--catalogue-max-age=0")
    assert cache_value(existing, "KARTOVA_CATALOGUE_MAX_AGE") == ""
