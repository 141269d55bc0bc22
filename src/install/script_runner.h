// The script runner: which program runs a script, with which command line,
// environment and output capture; and the post-install step.
#pragma once

#include <string>
#include <vector>

#include "catalogue/script.h"
#include "startup/run_state.h"
#include "streams/dirwalk.h"

// Runner settings, filled by setup_script_environment().
extern std::string shell_path;    // native path of the root's bash, or empty
extern std::string command_shell; // "cmd.exe" on the NT family, else "command.com"

// Finds the shell and sets PATH, KARTOVA_ROOT, KARTOVA_STARTMENU and
// KARTOVA_ROOT_MSYS for every script started afterwards.
void setup_script_environment();

// "C:\Kartova" -> "/C/Kartova".
std::string msys_root_path(const std::string& root);

// Runs directory + name + extension when that file exists in the root;
// its result, else 0.
int try_run_script(const std::string& directory, const std::string& name,
                   const std::string& extension);

// A member name under etc/postinstall/ that is not a directory.
bool is_postinstall_script(const std::string& name);

// Command lines of the two runners. Every part is quoted, so that spaces
// and the command interpreter's own characters (& | ^ < >) in a root or a
// script name stay part of the name.
std::string shell_command_line(const std::string& shell, const std::string& posix_path);
std::string batch_command_line(const std::string& interpreter, const std::string& native_path);

// Runs a list of scripts, reporting each: its path on line 3, the count
// done on bar 1.
class RunScript {
public:
  RunScript(Progress& progress, int total) : progress_(progress), total_(total) {}
  void operator()(const Script& script);

private:
  Progress& progress_;
  int total_;
  int done_ = 0;
};
void run_scripts(Progress& progress, const std::vector<Script>& scripts);

// Collects the scripts still waiting in /etc/postinstall (not ".done").
class RunFindVisitor : public FindVisitor {
public:
  explicit RunFindVisitor(std::vector<Script>& found) : found_(found) {}
  void visit_file(const std::string& directory, const WIN32_FIND_DATAA& entry) override;

private:
  std::vector<Script>& found_;
};

// The post-install step: every installed package's scripts in dependency
// order, then the scripts left in /etc/postinstall.
void run_postinstall(RunContext& run);
