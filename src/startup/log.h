// The process-wide log: entries are kept in memory and written to the
// registered log files only when the process ends through exit().
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "startup/text.h"

enum LogLevel { LOG_DETAIL = 1, LOG_NORMAL = 2 };

class LogSingleton : public std::ostream {
public:
  // The installed log; throws std::invalid_argument* when none is installed.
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
// The stream must be the log (anything else throws std::bad_cast).
std::ostream& end_entry(std::ostream& out);

// Starts an entry on the installed log.
inline std::ostream& log(LogLevel level) {
  return LogSingleton::get_instance().log(level);
}

// Called first by the log's exit (the anti-virus page restarts a service
// it stopped). None by default.
extern void (*log_exit_hook)();

struct LogEntry {
  int level;
  uint32_t time; // seconds since 1970
  std::string text;
};

// The one log implementation.
class LogFile : public LogSingleton {
public:
  LogFile();

  [[noreturn]] void exit(int code) override;
  std::ostream& log(int level) override;
  void end_entry() override;

  void set_file(int detailed, const std::string& name, bool append) override;
  void clear_files() override;
  std::string file_name(int level) const override;

  // Closed entries in the order they were closed.
  const std::vector<LogEntry>& entries() const { return entries_; }

  // Writes every registered file in name order (the work of exit() after the
  // closing lines); public so that tests can check the files without exiting.
  void write_files();

private:
  struct FileRecord {
    int detailed;
    std::string name;
    bool append;
  };

  void write_file(const FileRecord& file);

  std::unique_ptr<std::stringbuf> buffer_;
  std::unique_ptr<LogEntry> current_;
  std::vector<LogEntry> entries_;
  std::map<std::string, FileRecord, casecompare_less> files_;
  bool exiting_ = false;
  bool writing_ = false;
};
