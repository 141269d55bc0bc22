#!/usr/bin/python3
"""Where an unattended install's time goes: runs the command given (setup.exe
under wine-run) once with Wine's debug-string channel and timestamps on, and
splits the run at the lines the program logs anyway (each log line is also
sent to OutputDebugStringA). Prints "PREFIX_phase_NAME_seconds: S" lines.

Wine stamps trace lines with CLOCK_MONOTONIC_RAW in milliseconds, so the
launch and the end of the process are read from the same clock here.

The phases:
  startup      launch -> "Starting ferrix install" (Wine start-up, loading)
  catalogue    -> first "Checking MD5 for" (wizard pages, setup.ini read)
  md5          -> first "Extracting from" (digest check of every archive)
  extract      -> first line after the last "Installing file" (every member,
                  the file lists)
  finish       -> "Ending ferrix install" (installed.db, post-install,
                  shortcuts, the wizard's last page)
  exit         -> the process has ended (log files written, windows closed,
                  Wine's process exit)
The run is not one of the timed ones: tracing costs a little per line.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

LINE = re.compile(r"^(\d+)\.(\d{3}):[0-9a-f]+:warn:debugstr:OutputDebugStringA \"(.*)\"$")


def trace_lines(command, env):
    env = dict(env, WINEDEBUG="+timestamp,+debugstr")
    # The trace goes to a file, not a pipe: Wine's desktop process, started
    # with the program, inherits it and stays a moment after the program.
    with tempfile.TemporaryFile() as trace:
        launched = time.clock_gettime(time.CLOCK_MONOTONIC_RAW)
        subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=trace, timeout=600)
        ended = time.clock_gettime(time.CLOCK_MONOTONIC_RAW)
        trace.seek(0)
        text = trace.read().decode("utf-8", "replace")
    lines = []
    for raw in text.splitlines():
        match = LINE.match(raw)
        if match:
            lines.append((int(match.group(1)) + int(match.group(2)) / 1000.0, match.group(3)))
    return launched, ended, lines


def first(lines, text, start=0):
    for index in range(start, len(lines)):
        if text in lines[index][1]:
            return index
    return None


def marks(launched, ended, lines):
    starting = first(lines, "Starting ferrix install")
    extracting = first(lines, "Extracting from")
    checking = first(lines, "Checking MD5 for")
    ending = first(lines, "Ending ferrix install")
    if None in (starting, extracting, ending):
        return None
    if checking is None or checking > extracting:
        checking = extracting
    last_member = max((i for i, line in enumerate(lines) if "Installing file" in line[1]),
                      default=extracting)
    after = min(last_member + 1, ending)
    times = [launched, lines[starting][0], lines[checking][0], lines[extracting][0],
             lines[after][0], lines[ending][0], ended]
    names = ["startup", "catalogue", "md5", "extract", "finish", "exit"]
    return [(name, times[i + 1] - times[i]) for i, name in enumerate(names)]


def main():
    prefix, command = sys.argv[1], sys.argv[2:]
    launched, ended, lines = trace_lines(command, os.environ)
    phases = marks(launched, ended, lines)
    if phases is None:
        print(f"{prefix}_phase_status: the traced run logged no install")
        return 1
    for name, seconds in phases:
        print(f"{prefix}_phase_{name}_seconds: {seconds:.3f}")
    print(f"{prefix}_phase_total_seconds: {ended - launched:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
