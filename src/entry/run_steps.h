// The steps of a run that both programs take around their front end, in
// this order: start_run, the front end's page objects, settle_run, the front
// end's run, save_settings, end_run.
#pragma once

class Questions;
struct RunState;

// Sets the process questions and the resource instance, reads the command
// line (a rejected one ends the program with exit code 1), starts the log
// and loads the persisted settings.
void start_run(Questions& questions, void* instance);

// Logs the current directory, answers the help option (writes the usage and
// exits 0), takes the unattended option and sets the process token's
// defaults.
void settle_run();

// Saves the persisted settings (the log files may move with them).
void save_settings();
// Ends the program through the log with the run's exit code.
void end_run(const RunState& state);
