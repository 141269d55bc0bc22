// The McAfee scanner service, which some installs stop while they run
// (both front ends: the wizard's anti-virus page, setup-cli with -A); the
// log's exit starts it again.
#pragma once

extern bool av_found;       // the service was found running at start-up
extern bool av_running;     // false once this run has stopped it
extern bool av_stop_chosen; // the run stops it (cleared when that fails)

// Looks for the running service on the NT family outside safe mode, and
// hooks restart_antivirus into the log's exit.
void probe_antivirus();
// Stops the service (av_found must be set).
void stop_antivirus();
// Starts the service again when this run stopped it. Called by the log's exit.
void restart_antivirus();
