// The process-wide state of the program, and the list of everything else
// that is process-wide: one run shares these between its subsystems. Each
// is written by the window thread while no worker runs, or by the one
// running worker.
//
// Layer: startup/ is the floor of the program, included by every module and
// including none above it: run state, options, log, message helpers, the
// settings registry, and the interfaces through which the engine reports and
// asks (feedback.h, run_state.h, unattended.h). The entry (entry/) sits on
// top of both front ends as the composition root.
//
// Declared here: the run settings below and the questions asked where no
// other Questions is at hand. Declared with their modules: the option
// objects (startup/options.h), the persisted settings
// (startup/user_settings.h, net/settings.h), the log (startup/log.h), the mount table
// (streams/mount.h), the package database (catalogue/package_db.h), the
// connection settings (net/connection.h), selected_sites (net/site.h), the
// trusted catalogue keys (catalogue/catalogue_gate.h) and the progress page
// (ui/threebar.h). Everything a run counts or remembers
// about its steps is in its RunState (startup/run_state.h), made by the
// entry and passed to what uses it. Beyond these, a module keeps only the
// state it shares with its own page or parser, declared in its header: the
// mirror list (net/site.h), the credentials typed in (net/netio.h,
// net/credentials.h), the WinINet sessions (net/netio_wininet.cc), the parse
// state (catalogue/ini_parse.h), the missing dependencies
// (selection/dependency_check.h), the script runner's shells
// (install/script_runner.h) and the anti-virus service (install/antivirus_service.h).
#pragma once

#include <string>

class Questions;

enum SourceKind { SOURCE_DOWNLOAD = 500, SOURCE_NETINST = 501, SOURCE_LOCALDIR = 502 };

extern void* app_instance; // HINSTANCE of the program
extern std::string local_dir;
extern int source;
// Set: nothing waits for the user (boxes are logged and answered by the
// unattended rule, pages pass themselves over). It changes during a run.
extern bool unattended_mode;
extern bool express_mode;
extern bool test_mode;
extern bool safe_mode;
extern int exit_msg;

// The questions of code that has no Questions of its own (the start-up, the
// log, the mount table, the window frame): the front end's, set by the
// entry before anything can ask. Until then the unattended answers.
Questions& process_questions();
void set_process_questions(Questions& questions);

static const char* const setup_version = "2.579";
