"""setup-cli.exe, the console twin of setup.exe: a whole network install
over HTTPS with no X display at all (where setup.exe cannot start), the
same log lines as setup.exe -q -a on the same mirror (network install,
download only, local install), plain lines into a pipe and --quiet, the
summary naming an archive no site delivered, the block redrawn on a
console, a real Ctrl+C during a download and the rerun that resumes the
partial archive, and the credential prompt: read from a console without
echo, failing as in an unattended run when standard input is none."""

import base64
import difflib
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

import pytest

import harness
import services
from harness import url_escape
from packages import Package

CLI_EXE = harness.BUILD / "setup-cli.exe"
CTRLC_EXE = harness.BUILD / "tests" / "ctrlc.exe"
ROOT = r"C:\kartova"
CACHE = r"C:\kcache"


def distribution():
    return [Package("base-files", files={"etc/base.conf": "good\n"}, requires=["zeta-lib"]),
            Package("zeta-lib", files={"usr/lib/libzeta.a": "zeta\n"}, category="Libs"),
            Package("docs", files={"usr/share/doc/readme": "docs\n"}, category="Doc")]


def run_cli(wine, args, cwd, env=None, timeout=180):
    """Runs setup-cli.exe to its end, stdout and stderr into files (a CI
    log: not a console)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        try:
            code = subprocess.run(["wine", str(CLI_EXE), *args], env=env or wine.env, cwd=cwd,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            wine.fail_with_state(f"setup-cli.exe {args} did not end within {timeout}s", cwd=cwd)
        out.seek(0)
        err.seek(0)
        return code, out.read().decode("cp1251", "replace"), err.read().decode("cp1251", "replace")


def full_log(wine, root=ROOT):
    return harness.read_ansi(wine.unixpath(root) / "var" / "log" / "setup.log.full")


def log_lines(log):
    return [re.sub(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", "", line) for line in log.splitlines()]


def installed(wine, root=ROOT):
    db = wine.unixpath(root) / "etc" / "setup" / "installed.db"
    return sorted(line.split()[0] for line in db.read_text().splitlines()[1:] if line.strip())


def no_display(wine):
    """The prefix's environment without DISPLAY, after ending its wineserver
    (whose desktop had one): what starts next has no X display at all."""
    subprocess.run(["wineserver", "-k"], env=wine.env, check=False)
    subprocess.run(["wineserver", "-w"], env=wine.env, check=False)
    env = dict(wine.env)
    env.pop("DISPLAY", None)
    return env


def console_lines(out):
    return [line for line in out.split("\n") if line]


def test_network_install_over_https_with_no_display(wine, ca, workdir, tmp_path, make_repo,
                                                    certs, https_server):
    make_repo(tmp_path / "www" / "dist", distribution(), compressed_ini=True)
    web = https_server(tmp_path / "www", *certs["good"])
    env = no_display(wine)
    trust = subprocess.run(["wine", str(harness.TRUSTROOT_EXE), wine.winpath(ca.pem)], env=env,
                           capture_output=True, timeout=120)
    assert trust.returncode == 0, trust.stderr
    site = web.url + "dist"

    # The wizard cannot start here at all.
    wizard = subprocess.run(["wine", str(harness.SETUP_EXE), "-q", "-a", "-R", r"C:\wizard",
                             "-l", CACHE, "-s", site], env=env, cwd=workdir,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
    assert wizard.returncode != 0
    assert not (wine.unixpath(r"C:\wizard") / "etc" / "setup" / "installed.db").exists()

    code, out, err = run_cli(wine, ["-R", ROOT, "-l", CACHE, "-s", site], workdir, env=env)
    log = full_log(wine)
    assert code == 0, log[-3000:] + err
    assert installed(wine) == ["base-files", "zeta-lib"]
    assert (wine.unixpath(ROOT) / "etc" / "base.conf").read_text() == "good\n"
    assert web.paths()[0] == "/dist/setup.ini.bz2"
    assert web.tls_errors == []
    assert (wine.unixpath(ROOT) / "Kartova.bat").is_file()
    assert "site: " + site in log_lines(log)
    assert console_lines(out)[-2] == "Summary: 2 installed, 0 upgraded, 0 reinstalled, 0 removed, 0 failed"
    assert console_lines(out)[-1] == (r"Log: C:\kartova\var\log\setup.log (all details: "
                                      r"C:\kartova\var\log\setup.log.full)")


def test_piped_output_is_plain_lines(wine, workdir, tmp_path, make_repo, http_server):
    names = [f"p{i:02d}" for i in range(6)]
    repo = make_repo(tmp_path / "www" / "dist",
                     [Package(n, files={f"usr/share/{n}": n * 5000}) for n in names])
    web = http_server(tmp_path / "www")
    site = web.url + "dist"
    # A real pipe: the prefix's background processes are already running,
    # so only setup-cli.exe holds its end.
    proc = subprocess.run(["wine", str(CLI_EXE), "-R", ROOT, "-l", CACHE, "-s", site,
                           "--connections=3"], env=wine.env, cwd=workdir,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=180)
    out = proc.stdout.decode("cp1251")
    assert proc.returncode == 0, out + full_log(wine)[-3000:]
    assert "\r" not in out.replace("\r\n", "\n") and "\x1b" not in out
    lines = console_lines(out.replace("\r\n", "\n"))
    archives = sorted(repo.archive(n).path.name for n in names)
    assert sorted(l.split()[1] for l in lines if l.startswith("Fetching ")) == archives
    assert sorted(l.split()[1] for l in lines if l.startswith("Fetched ")) == archives
    phases = [l for l in lines if l.startswith("== ")]
    assert phases == ["== mirror list", "== catalogues", "== package choice", "== download",
                      "== install", "== post-install scripts", "== shortcuts"]
    assert lines[-2] == "Summary: 6 installed, 0 upgraded, 0 reinstalled, 0 removed, 0 failed"
    assert installed(wine) == names

    # --quiet: the summary alone; --quiet-mode is still the unattended mode
    # and a name that begins neither is refused.
    make_repo(tmp_path / "www2" / "dist", [Package("solo", files={"usr/share/solo": "x"})])
    web2 = http_server(tmp_path / "www2")
    for option, code_wanted, root in (("--quiet", 0, r"C:\quiet"),
                                      ("--quiet-mode", 0, r"C:\quietmode"),
                                      ("--quie", 1, r"C:\quie")):
        code, out, err = run_cli(wine, [option, "-R", root, "-l", CACHE, "-s", web2.url + "dist"],
                                 workdir)
        assert code == code_wanted, err
        if code:
            assert out == "" and not wine.unixpath(root).exists()
            continue
        assert installed(wine, root) == ["solo"]
        lines = console_lines(out)
        assert lines[-2] == "Summary: 1 installed, 0 upgraded, 0 reinstalled, 0 removed, 0 failed"
        assert (len(lines) == 2) == (option == "--quiet"), out


def forget_runs(wine, *paths):
    """The prefix as before any run: no root, cache or working directory,
    no mount table in the registry."""
    for path in paths:
        shutil.rmtree(wine.unixpath(path), ignore_errors=True)
    for key in (r"HKCU\Software\Tavisk", r"HKLM\Software\Tavisk"):
        wine.run(["reg", "delete", key, "/f"])


# The source of a run, by its options; a local install reads a copy of the
# mirror in the local package directory.
SOURCES = {"network install": [], "download only": ["-D"], "local install": ["-L"]}


@pytest.mark.parametrize("kind", SOURCES)
def test_log_matches_setup_exe_quiet_mode(wine, tmp_path, make_repo, http_server, kind):
    make_repo(tmp_path / "www" / "dist", distribution())
    web = http_server(tmp_path / "www")
    args = ["-R", ROOT, "-l", CACHE, "-s", web.url + "dist", "--connections=1", *SOURCES[kind]]
    logs = {}
    for program in ("wizard", "console"):
        forget_runs(wine, ROOT, CACHE, r"C:\work")
        if kind == "local install":
            shutil.copytree(tmp_path / "www" / "dist", wine.unixpath(CACHE) / "dist")
        workdir = wine.workdir()
        if program == "wizard":
            code = wine.run_setup(["-q", "-a", *args], cwd=workdir, timeout=180).returncode
        else:
            code = run_cli(wine, args, workdir)[0]
        log_dir = wine.unixpath(CACHE if kind == "download only" else ROOT + r"\var\log")
        log = harness.read_ansi(log_dir / "setup.log.full")
        assert code == 0, log[-3000:]
        logs[program] = log_lines(log)
    assert "Ending ferrix install" in logs["wizard"]
    assert logs["console"] == logs["wizard"], "\n".join(
        difflib.unified_diff(logs["wizard"], logs["console"], lineterm=""))


def held_after(data, fraction, sent, release):
    """A route that sends the first part of `data` (declaring the whole),
    tells `sent`, and then holds the connection until `release`."""
    def pieces():
        yield data[:int(len(data) * fraction)]
        sent.set()
        release.wait(120)

    return lambda _: services.Response(200, pieces(), {"Content-Length": str(len(data))})


def test_ctrl_c_stops_a_download_and_the_rerun_resumes_it(wine, workdir, tmp_path, make_repo,
                                                          http_server):
    repo = make_repo(tmp_path / "www" / "dist",
                     [Package("big", files={"usr/share/big.bin": os.urandom(400_000)})])
    archive = repo.archive("big")
    data = archive.path.read_bytes()
    route = "/dist/" + archive.rel
    sent, release = threading.Event(), threading.Event()
    web = http_server(tmp_path / "www", routes={route: held_after(data, 0.5, sent, release)})
    site = web.url + "dist"
    local = f"{CACHE}/{url_escape(site)}/{archive.rel}"
    flag = workdir / "send-ctrl-c"
    args = ["-R", ROOT, "-l", CACHE, "-s", site]
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen(["wine", str(CTRLC_EXE), wine.winpath(flag), wine.winpath(CLI_EXE),
                                 *args], env=wine.env, cwd=workdir, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT)
        try:
            assert sent.wait(120), "the archive was never asked for"
            tmp = wine.unixpath(local + ".tmp")
            harness.wait_until(lambda: tmp.is_file() and tmp.stat().st_size > 0, timeout=30,
                               what="a partial archive")
            flag.write_text("now")
            code = proc.wait(60)
        finally:
            release.set()
            if proc.poll() is None:
                proc.kill()
        out.seek(0)
        text = out.read().decode("cp1251", "replace")
    log = full_log(wine)
    assert code == 130, text + log[-3000:]
    lines = log_lines(log)
    assert "Console event Ctrl+C: stopping setup" in lines
    assert "User cancelled setup during the download" in lines
    assert lines[-1] == "Ending ferrix install"
    assert "Stopped by Ctrl+C during the download" in text
    kept = tmp.stat().st_size
    assert 0 < kept < len(data) and tmp.read_bytes() == data[:kept]
    assert not (wine.unixpath(ROOT) / "etc" / "setup" / "installed.db").exists()

    web.routes[route] = services.ranged(data)
    web.requests.clear()
    code, out, err = run_cli(wine, args, workdir)
    assert code == 0, full_log(wine)[-3000:] + err
    assert [r.headers.get("range") for r in web.requests if r.path == route] == [f"bytes={kept}-"]
    assert installed(wine) == ["big"]
    assert wine.unixpath(local).read_bytes() == data


def test_credential_prompt_fails_when_stdin_is_not_a_console(wine, workdir, tmp_path, http_server):
    denied = services.Response(401, "no", {"WWW-Authenticate": 'Basic realm="mirror"'})
    web = http_server(tmp_path, routes={"/dist/setup.ini.bz2": denied, "/dist/setup.ini": denied})
    code, out, err = run_cli(wine, ["-R", ROOT, "-l", CACHE, "-s", web.url + "dist"], workdir)
    log = log_lines(full_log(wine))
    assert code == 1
    assert "Server authentication required; unattended mode, the fetch fails" in log
    assert "Unattended setup failed: no usable setup.ini from the selected sites" in log
    assert "User name" not in out + err
    assert "setup-cli: Unattended setup failed: no usable setup.ini from the selected sites" in err


def test_summary_names_an_archive_no_site_delivered(wine, workdir, tmp_path, make_repo,
                                                    http_server):
    repo = make_repo(tmp_path / "www" / "dist", distribution())
    gone = services.Response(404, "gone")
    web = http_server(tmp_path / "www", routes={"/dist/" + repo.archive("zeta-lib").rel: gone})
    code, out, err = run_cli(wine, ["-R", ROOT, "-l", CACHE, "-s", web.url + "dist"], workdir)
    assert code == 2, full_log(wine)[-3000:]
    lines = console_lines(out)
    at = lines.index("Summary: 1 installed, 0 upgraded, 0 reinstalled, 0 removed, 1 failed")
    # The reason names the site and what went wrong there, as the report does.
    reason = f"not delivered by {web.url}dist: the fetch failed"
    assert lines[at + 1:at + 3] == ["Failed:", f"  zeta-lib 1.0-1: {reason}"]
    assert f"Failed zeta-lib-1.0-1.tar.bz2: {reason}" in lines
    assert installed(wine) == ["base-files"]


ONCONSOLE_EXE = harness.BUILD / "tests" / "onconsole.exe"


def run_on_console(wine, workdir, typed, args, timeout=180):
    """Runs setup-cli.exe on a console of its own (typing `typed` into it
    first): its exit code and the console's screen afterwards."""
    screen = workdir / "screen.txt"
    run = wine.run([ONCONSOLE_EXE, wine.winpath(screen), typed, wine.winpath(CLI_EXE), *args],
                   cwd=workdir, timeout=timeout)
    return run.returncode, screen.read_text(encoding="cp1251").splitlines()


def test_on_a_console_fetches_are_redrawn_not_listed(wine, workdir, tmp_path, make_repo,
                                                     http_server):
    names = ["big", "p00", "p01"]
    repo = make_repo(tmp_path / "www" / "dist",
                     [Package(n, files={f"usr/share/{n}": os.urandom(300_000)}) for n in names])
    data = repo.archive("big").path.read_bytes()
    sent, release = threading.Event(), threading.Event()
    web = http_server(tmp_path / "www", routes={
        "/dist/" + repo.archive("big").rel: held_after(data, 0.5, sent, release)})
    flag, snapshot = workdir / "snap-now", workdir / "snapshot.txt"
    env = dict(wine.env, ONCONSOLE_SNAPSHOT=f"{wine.winpath(flag)};{wine.winpath(snapshot)}",
               WINEDLLOVERRIDES=wine.env["WINEDLLOVERRIDES"])
    screen_file = workdir / "screen.txt"
    proc = subprocess.Popen(["wine", str(ONCONSOLE_EXE), wine.winpath(screen_file), "-",
                             wine.winpath(CLI_EXE), "-R", ROOT, "-l", CACHE,
                             "-s", web.url + "dist"], env=env, cwd=workdir,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        assert sent.wait(120), "the archive was never asked for"
        time.sleep(1)  # the others end and the block is redrawn (five times a second)
        flag.write_text("now")
        harness.wait_until(snapshot.is_file, timeout=30, what="the snapshot")
        during = snapshot.read_text(encoding="cp1251").splitlines()
    finally:
        release.set()
    code = proc.wait(120)
    assert code == 2, during  # the held archive broke off
    # While the big archive is held at half: its line and the total line,
    # drawn in place; no plain fetch lines ever.
    drawn = [l.split() for l in during if l.startswith("  ")]
    assert len(drawn) == 2, during
    assert drawn[0][0] == repo.archive("big").path.name and drawn[0][1] in ("49%", "50%"), during
    assert drawn[1][0] == "Total" and drawn[1][-1] == "left", during
    assert not [l for l in during if l.startswith(("Fetching", "Fetched"))], during
    screen = screen_file.read_text(encoding="cp1251").splitlines()
    lines = [line for line in screen if line]
    assert [l for l in lines if l.startswith("== ")] == [
        "== mirror list", "== catalogues", "== package choice", "== download", "== install",
        "== post-install scripts", "== shortcuts"], screen
    # The block is gone once the download ends; a failed fetch keeps its line.
    assert not [l for l in lines if l.startswith(("Fetching", "Fetched", "  Total"))], screen
    failed = [l for l in lines if l.startswith("Failed ")]
    assert len(failed) == 1 and failed[0].startswith(
        f"Failed {repo.archive('big').path.name}: not delivered by {web.url}dist: wrong size ("), failed
    assert "Summary: 2 installed, 0 upgraded, 0 reinstalled, 0 removed, 1 failed" in lines
    assert installed(wine) == ["p00", "p01"]


def test_credential_prompt_on_a_console_reads_the_password_without_echo(wine, workdir, tmp_path,
                                                                        make_repo, http_server):
    make_repo(tmp_path / "www" / "dist", [Package("solo", files={"usr/share/solo": "x"})])
    wanted = "Basic " + base64.b64encode(b"alice:s3cret").decode()
    denied = services.Response(401, "no", {"WWW-Authenticate": 'Basic realm="mirror"'})
    web = http_server(tmp_path / "www")
    web.routes["/dist/setup.ini.bz2"] = lambda req: (
        None if req.headers.get("authorization") == wanted else denied)
    code, screen = run_on_console(wine, workdir, r"alice\ns3cret\n",
                                  ["-R", ROOT, "-l", CACHE, "-s", web.url + "dist"])
    text = "\n".join(screen)
    assert code == 0, text + full_log(wine)[-3000:]
    assert "Server authentication required" in screen
    assert "User name: alice" in screen
    assert "Password:" in screen
    assert "s3cret" not in text
    assert installed(wine) == ["solo"]
    assert "Server authentication required; asked on the console" in log_lines(full_log(wine))


# Where an unattended wizard would stop on its page and wait, the console
# ends with 1 and says why; nothing is fetched.
STUCK = {
    "relative root": (["-R", "kartova"], "the root kartova is not an absolute path"),
    "cache on no drive": (["-R", ROOT, "-l", r"Q:\cache"],
                          r"cannot change to the local package directory Q:\cache"),
}


@pytest.mark.parametrize("case", STUCK)
def test_a_run_that_cannot_go_on_ends_with_1(wine, workdir, tmp_path, make_repo, http_server,
                                             case):
    make_repo(tmp_path / "www" / "dist", distribution())
    web = http_server(tmp_path / "www")
    options, why = STUCK[case]
    code, out, err = run_cli(wine, [*options, "-s", web.url + "dist"], workdir)
    assert code == 1, out + err
    assert "setup-cli: Unattended setup failed: " in err and why in err, err
    assert web.paths() == []


def pe_header(exe):
    """objdump's view of a program: its subsystem and imported functions."""
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(exe)], capture_output=True,
                          text=True, check=True).stdout
    subsystem = re.search(r"^Subsystem\s+\S+\s+\((.*)\)", dump, re.M).group(1)
    imports = set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)$", dump, re.M))
    return subsystem, imports


def test_the_console_program_has_no_wizard_in_it():
    wizard_subsystem, wizard_imports = pe_header(harness.SETUP_EXE)
    console_subsystem, console_imports = pe_header(CLI_EXE)
    assert wizard_subsystem == "Windows GUI" and console_subsystem == "Windows CUI"
    wizard_calls = {"PropertySheetA", "InitCommonControlsEx"}
    assert wizard_calls <= wizard_imports
    assert not wizard_calls & console_imports
    assert {"SetConsoleCtrlHandler", "ReadConsoleA"} <= console_imports
