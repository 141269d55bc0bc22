// The process-wide log: entries are kept in memory and written to the
// registered log files only when the process ends through exit().
#pragma once

#include <ostream>
#include <string>

enum LogLevel { LOG_DETAIL = 1, LOG_NORMAL = 2 };

class LogSingleton : public std::ostream {
public:
  static LogSingleton& get_instance();
  static void set_instance(LogSingleton& log);

  virtual ~LogSingleton() = default;
  [[noreturn]] virtual void exit(int code) = 0;
  virtual std::ostream& log(int level) = 0;
  virtual void end_entry() = 0;

  // File registry (only LogFile keeps files; the base offers the interface
  // so callers need not know the implementation).
  virtual void set_file(int detailed, const std::string& name, bool append) = 0;
  virtual void clear_files() = 0;
  virtual std::string file_name(int level) const = 0;

protected:
  explicit LogSingleton(std::streambuf* buf) : std::ostream(buf) {}
};

// Manipulator that closes the current entry: log(LOG_NORMAL) << "x" << end_entry;
std::ostream& end_entry(std::ostream& out);

// Starts an entry on the installed log.
inline std::ostream& log(LogLevel level) { return LogSingleton::get_instance().log(level); }
