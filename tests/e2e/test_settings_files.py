"""Where the setting files go: into a root that was chosen (in the run, or
by an earlier one as the registry says), else into the working directory;
never into the default root that nobody chose. And which saved action a run
took, from where."""

import re

import harness
from packages import Package

CACHE = r"C:\kcache"
OTHER = r"C:\other"
SETTINGS = ("last-action", "last-cache", "last-connection", "last-mirror")


def installed(wine, root):
    db = wine.unixpath(root) / "etc" / "setup" / "installed.db"
    return [line.split()[0] for line in db.read_text().splitlines()[1:]] if db.is_file() else []


def saved_action_lines(log):
    return re.findall(r"^\S+ \S+ (Saved action .*)$", log, re.M)


def test_download_only_run_leaves_the_default_root_alone(wine, tmp_path, http_server, make_repo):
    make_repo(tmp_path / "www", [Package("base", files={"etc/base.conf": "x\n"})])
    site = http_server(tmp_path / "www").url
    first, second = wine.workdir("first"), wine.workdir("second")

    # Download only, no root given: the default root is nobody's choice.
    run = wine.run_setup(["-q", "-a", "-D", "-l", CACHE, "-s", site], cwd=first, timeout=120)
    assert run.returncode == 0
    default_settings = wine.c("Kartova", "etc", "setup")
    assert not [n for n in SETTINGS if (default_settings / n).exists()], \
        sorted(p.name for p in default_settings.iterdir())
    # The working directory by then is the local package directory.
    cache = wine.unixpath(CACHE)
    assert harness.read_ansi(cache / "last-action") == "Download\n"

    # Elsewhere, a root named: nothing saved is read, so it installs.
    run = wine.run_setup(["-q", "-a", "-R", OTHER, "-l", CACHE, "-s", site], cwd=second, timeout=120)
    assert run.returncode == 0
    log = harness.read_ansi(wine.unixpath(OTHER) / "var" / "log" / "setup.log")
    assert installed(wine, OTHER) == ["base"], log[-2000:]
    assert saved_action_lines(log) == []

    # The registry now names that root: its saved action is read from there,
    # before the working directory's.
    run = wine.run_setup(["-q", "-a", "-l", CACHE, "-s", site], cwd=first, timeout=120)
    assert run.returncode == 0
    log = harness.read_ansi(wine.unixpath(OTHER) / "var" / "log" / "setup.log")
    assert saved_action_lines(log)[-1:] == [
        f'Saved action "Download,Install" taken from {OTHER}/etc/setup/last-action']

    # With no root in the registry again, the working directory's copy is
    # read and taken: the run only downloads. An option would win over it.
    for args, line, logs in ([[], "taken from {where}", cache],
                             [["-L"], "in {where} not taken: option -L chooses the source",
                              wine.c("Kartova", "var", "log")]):
        (cache / "last-action").write_text("download\n")
        for key in ("HKCU", "HKLM"):
            wine.run(["reg", "delete", key + r"\Software\Tavisk\Kartova\mounts v2", "/f"])
        run = wine.run_setup(["-q", "-a", *args, "-l", CACHE, "-s", site], cwd=cache, timeout=120)
        log = harness.read_ansi(logs / "setup.log")
        where = f"{CACHE}\\last-action"
        assert saved_action_lines(log)[-1:] == [f'Saved action "download" ' + line.format(where=where)]
        if not args:
            assert not wine.c("Kartova", "etc", "setup", "installed.db").exists()
