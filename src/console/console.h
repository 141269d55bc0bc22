// The console front end of setup-cli.exe, as the entry (entry/cli_main.cc)
// runs it: always unattended, output on the console, no window.
#pragma once

class Questions;
struct RunState;

// The exit code of a run stopped by Ctrl+C, Ctrl+Break or the console's
// closing (a script must see that it did not finish).
const int console_stopped_exit_code = 130;

// The console's questions (also the process questions): set before the
// command line is read.
Questions& console_questions();

// Takes the output mode from the options and the standard output, and
// stops the run on a console control event from then on.
void start_console(RunState& run);

// The run, step by step as an unattended wizard run takes it: source, root,
// local package directory, connection, mirror list and sites, catalogues,
// the default choice with its dependencies, download, install, post-install
// scripts, launcher and shortcuts. Returns at the end of the run; a run that
// cannot go on ends the program with exit code 1.
void run_console(RunState& run);

// The closing lines: counts per outcome, the failures by name with their
// reason, where the log is.
void print_console_summary(const RunState& run);
