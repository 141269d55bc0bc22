"""Start of a run: the command line, help, the log files and the fatal box."""

import re

import pytest

import harness

USAGE = [
    " -A --disable-buggy-antivirus           Disable known or suspected buggy anti",
    "                                        virus software packages during",
    "                                        execution.",
    " -n --no-shortcuts                      Disable creation of desktop and start",
    "                                        menu shortcuts",
    " -N --no-startmenu                      Disable creation of start menu shortcut",
    " -d --no-desktop                        Disable creation of desktop shortcut",
    " -r --no-replaceonreboot                Disable replacing in-use files on next",
    "                                        reboot.",
    " -l --local-package-dir                 Local package directory",
    " -q --quiet-mode                        Unattended setup mode",
    " -h --help                              print help",
    " -p --proxy                             HTTP/FTP proxy (host:port)",
    " -R --root                              Root installation directory",
    " -s --site                              Download site",
    " -D --download                          Download from internet",
    " -L --local-install                     Install from local directory",
    " -t --test                              Use setup_test.ini",
    " -a --advanced                          Advanced install (as opposed to Express)",
    " -S --safe                              Safe Mode (Skip some admin actions)",
    "    --allow-unsigned                    Accept a catalogue that has no signature",
    "    --allow-older-catalogue             Accept a signed catalogue older than",
    "                                        the last one used",
    "    --connections                       Archives downloaded at once, 1 to 16",
    "                                        (default 4)",
    "    --packages                          Packages to install (comma-separated)",
    "    --remove-packages                   Installed packages to uninstall",
    "                                        (comma-separated)",
    "    --categories                        Install every package of these",
    "                                        categories (comma-separated)",
    "    --network-install                   Download and install",
    "    --dry-run                           Print what would be done, change nothing",
    "    --report                            Write a JSON report of the run to this",
    "                                        file",
    "    --quiet                             Console: errors and summary only",
]

STAMP = r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d "


def help_entry_at_end(log):
    """The help entry closes the log: a time stamp alone on its line, the
    usage block, then "Ending ferrix install" in the same entry."""
    expected = ["Command Line Options:", *USAGE, "Ending ferrix install"]
    lines = log.split("\n")
    assert lines[-1] == "", "the log must end with a line end"
    tail = lines[-len(expected) - 2:-1]
    assert re.fullmatch(STAMP, tail[0]), f"no bare time stamp before the usage text: {tail[0]!r}"
    assert tail[1:] == expected


def start_lines(log, cwd):
    """The run's first two normal entries, time-stamped."""
    assert re.search(rf"^{STAMP}Starting ferrix install, version 2\.579$", log, re.M), log
    current = re.escape(f"Current Directory: {cwd}")
    assert re.search(rf"^{STAMP}{current}$", log, re.M), log
    assert log.index("Starting ferrix install") < log.index("Current Directory: ")


@pytest.mark.parametrize("option", ["-h", "--help"])
def test_help_writes_usage_into_both_logs(wine, workdir, option):
    # setup.log is appended to, setup.log.full overwritten.
    (workdir / "setup.log").write_bytes(b"earlier run\n")
    (workdir / "setup.log.full").write_bytes(b"earlier detailed run\n")

    # Ending by itself within the limit shows that no window waited for input.
    run = wine.run_setup([option], cwd=workdir, timeout=30)

    assert run.returncode == 0
    normal, full = run.log(), run.log_full()
    assert normal.startswith("earlier run\n")
    assert "earlier detailed run" not in full
    for log in (normal, full):
        start_lines(log, wine.winpath(workdir))
        help_entry_at_end(log)
        assert log.count("Ending ferrix install") == 1


# Command lines the parser rejects: exit 1 before any log exists.
REJECTED = [
    ["--nosuch"],
    ["-x"],
    ["-q=1"],  # a flag written with "="
    ["--quiet-mode=yes"],
    ["-h=1"],
    ["--root"],  # value missing at the end
    ["-R"],
    ["--root="],
    ["--root", "--quiet-mode"],  # the value is itself an option
    ["-R", "-q"],
    ["-RC:\\x"],  # text after a value letter must start with "="
    ["-nx"],  # split into -n -x
    ["-h", "--nosuch"],  # help does not save a bad command line
    ["--nosuch", "-h"],
    ["--connections=0", "-h"],  # archives at once: 1 to 16
    ["--connections=17", "-h"],
    ["--connections=four", "-h"],
    ["--connections", "-h"],
    ["-c4", "-h"],  # no short form
    ["--packages=", "-h"],  # the scripted-install options want their values
    ["--report", "-h"],
    ["--dry-run=yes", "-h"],
]

# Command lines that are accepted; -h makes each end at once with the usage text.
ACCEPTED = [
    ["--helpX"],  # the text only has to begin with the long name
    ["-qh"],
    ["-nNdh"],
    ["---q", "-", "foo", "-h"],  # non-options are ignored
    ["-R", "C:\\x", "-h"],
    ["-R=C:\\x", "-h"],
    ["--root=C:\\x", "-h"],
    ["--root", "C:\\x", "--help"],
    ["-a", "-a", "-h"],
    ["--local-package-dir", "C:\\pkgs", "-p", "host:8080", "-s", "http://x/", "-h"],
    ["--connections=1", "-h"],
    ["--allow-unsigned", "-h"],
    ["--connections", "16", "-h"],
    ["--packages=a,b", "--remove-packages", "c", "--categories=Devel", "--network-install",
     "--dry-run", "--report=C:\\r.json", "-h"],
]


def _run_table(wine, workdir, table):
    results = []
    for n, args in enumerate(table):
        cwd = workdir / f"case{n}"
        cwd.mkdir()
        run = wine.run_setup(args, cwd=cwd, timeout=30)
        results.append((args, run.returncode, sorted(p.name for p in cwd.iterdir()), run))
    return results


def test_rejected_command_lines_exit_1_without_logs(wine, workdir):
    results = _run_table(wine, workdir, REJECTED)
    wrong = [(args, code, files) for args, code, files, _ in results if code != 1 or files]
    assert not wrong, "expected exit 1 and no files: " + repr(wrong)


def test_accepted_command_lines_reach_help(wine, workdir):
    results = _run_table(wine, workdir, ACCEPTED)
    wrong = [(args, code, files) for args, code, files, _ in results
             if code != 0 or files != ["setup.log", "setup.log.full"]]
    assert not wrong, "expected exit 0 and both logs: " + repr(wrong)
    for _, _, _, run in results:
        help_entry_at_end(run.log_full())


def test_unwritable_detailed_log_shows_fatal_box(wine, workdir):
    # A directory in the way of setup.log.full: it cannot be opened.
    (workdir / "setup.log.full").mkdir()
    proc = wine.start_setup(["-h"], cwd=workdir)

    box = wine.helper.wait_message_box(timeout=30)
    assert box.caption == harness.CAPTION
    expected = f"Невозможно открыть файл лога {wine.winpath(workdir)}/setup.log.full для записи"
    assert box.message == expected
    # The normal file is written first and is complete while the box waits.
    assert proc.running()
    normal = proc.log()
    start_lines(normal, wine.winpath(workdir))
    help_entry_at_end(normal)

    box.click(harness.IDOK)
    assert proc.wait(30) == 1
    assert proc.log() == normal, "the box's own entry comes after the files were written"
    assert (workdir / "setup.log.full").is_dir()


@pytest.mark.parametrize("args", [["-q", "-a", "-L", "-n", "-R", r"C:\kroot"], []],
                         ids=["unattended", "interactive"])
def test_wizard_that_cannot_be_shown_is_a_fatal_error(wine, workdir, args):
    # No window can be made on a display that does not exist (as when Wine's
    # desktop process does not start): the run must not end as a normal one,
    # and its log stays where it started, in the working directory.
    env = dict(wine.env, DISPLAY=":65535")
    run = harness.run_captured(["wine", str(harness.SETUP_EXE), *args], env=env, cwd=workdir,
                               timeout=60)
    assert run.returncode == 1
    log = harness.read_ansi(workdir / "setup.log")
    assert re.search(rf"^{STAMP}Unable to create the wizard window \(Win32 Error \d+\)$", log,
                     re.M), log
    assert log.rstrip().endswith("Ending ferrix install")
    assert not wine.c("kroot").exists()


@pytest.mark.parametrize("failures", [1, 2])
def test_wizard_window_is_tried_once_more(wine, workdir, failures):
    # The test build's hook makes the first attempts fail as they do while
    # Wine's desktop process is still starting: one failure is retried and
    # the wizard comes up, a second one is the fatal error.
    env = dict(wine.env, KARTOVA_TEST_SHEET_FAILURES=str(failures))
    args = ["wine", str(harness.KEYED_SETUP_EXE), "-q", "-a", "-L", "-n", "-R", r"C:\kroot",
            "-l", r"C:\nothing"]
    run = harness.run_captured(args, env=env, cwd=workdir, timeout=60)
    retry = rf"^{STAMP}Could not create the wizard window \(Win32 Error 5\), trying again$"
    fatal = rf"^{STAMP}Unable to create the wizard window \(Win32 Error 5\)$"
    if failures == 1:
        # Up, and through its pages unattended (to a local directory without
        # a catalogue).
        log = harness.read_ansi(wine.c("kroot", "var", "log", "setup.log"))
        assert len(re.findall(retry, log, re.M)) == 1, log
        assert not re.search(fatal, log, re.M)
        assert re.search(rf"^{STAMP}root: C:\\kroot binary", log, re.M), log
    else:
        log = harness.read_ansi(workdir / "setup.log")
        assert run.returncode == 1
        assert len(re.findall(retry, log, re.M)) == 1 and re.search(fatal, log, re.M), log
