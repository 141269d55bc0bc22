// A package script: one POSIX path inside the installation root
// (for example /etc/postinstall/foo.sh).
#pragma once

#include <string>

class Script {
public:
  explicit Script(const std::string& path) : path_(path) {}
  const std::string& path() const { return path_; }

private:
  std::string path_;
};
