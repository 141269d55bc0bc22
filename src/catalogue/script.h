// A package script (post-install or pre-remove). No Win32 here: the package
// records hold lists of scripts; the runner is in install/script_runner.h.
#pragma once

#include <string>

// One script: a POSIX path inside the installation root
// (for example /etc/postinstall/foo.sh).
class Script {
public:
  explicit Script(const std::string& path) : path_(path) {}
  const std::string& path() const { return path_; }

  // Runs the script and moves it to its ".done" name: its exit code, -13
  // when it cannot be run, or the negated system error when its process
  // could not be started.
  int run() const;

private:
  std::string path_;
};
