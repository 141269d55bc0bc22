// Process-wide run state shared by all subsystems. Written by the window
// thread while no worker runs, or by the one running worker.
#pragma once

#include <string>

enum SourceKind { SOURCE_DOWNLOAD = 500, SOURCE_NETINST = 501, SOURCE_LOCALDIR = 502 };

extern void* app_instance; // HINSTANCE of the program
extern std::string local_dir;
extern int source;
extern bool unattended_mode;
extern bool express_mode;
extern bool test_mode;
extern bool safe_mode;
extern int exit_msg;

static const char* const setup_version = "2.579";
