// Feedback interface through which the catalogue lexer, the catalogue
// builder and the catalogue directory visitor report to whoever runs a
// parse. The base class ignores everything.
#pragma once

#include <string>

class IniParseFeedback {
public:
  virtual ~IniParseFeedback() = default;
  // Bytes of the catalogue stream consumed so far, and its total size.
  virtual void progress(unsigned long position, unsigned long total) {
    (void)position;
    (void)total;
  }
  // A catalogue file is about to be parsed.
  virtual void show_ini_name(const std::string& name) { (void)name; }
  // A line for the detailed log.
  virtual void log_detail(const std::string& text) { (void)text; }
  // A warning for the user.
  virtual void warning(const std::string& text) { (void)text; }
  // Parse errors for the user.
  virtual void error(const std::string& text) { (void)text; }
};
