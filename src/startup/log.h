// The process-wide log: each closed entry is kept in memory and written at
// once to the registered log files, so that they hold the run so far also
// after a crash or a kill; exit() adds the closing lines and ends the
// process. Any thread may log: each builds its entry in a stream of its own,
// and closed entries are appended under a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "startup/log_output.h"
#include "startup/text.h"

enum LogLevel { LOG_DETAIL = 1, LOG_NORMAL = 2 };

// A stream whose entry end_entry closes: the log itself, or the stream of
// the entry a thread is writing.
class LogStream : public std::ostream {
public:
  virtual void end_entry() = 0;

protected:
  explicit LogStream(std::streambuf* buf) : std::ostream(buf) {}
};

class LogSingleton : public LogStream {
public:
  // The installed log; throws std::invalid_argument* when none is installed.
  static LogSingleton& get_instance();
  static void set_instance(LogSingleton& log);

  virtual ~LogSingleton() = default;
  // Ends the process with `code` after the closing lines, once: the first
  // caller does it, a caller on another thread meanwhile waits for the end.
  [[noreturn]] virtual void exit(int code) = 0;
  // Starts an entry of the calling thread; the stream returned is that
  // thread's until end_entry.
  virtual std::ostream& log(int level) = 0;

  // File registry (only LogFile keeps files; the base offers the interface
  // so callers need not know the implementation).
  // A file registered gets every entry so far at once and the later ones as
  // they close; one no longer registered is put back as it was before the
  // log wrote it. Names are compared ignoring case.
  virtual void set_file(int detailed, const std::string& name, bool append) = 0;
  virtual void clear_files() = 0;
  struct FileName {
    int detailed;
    std::string name;
    bool append;
  };
  // Replaces every record by `files`; a file that stays keeps its content.
  virtual void replace_files(const std::vector<FileName>& files) = 0;
  virtual std::string file_name(int level) const = 0;

protected:
  explicit LogSingleton(std::streambuf* buf) : LogStream(buf) {}
};

// Manipulator that closes the current entry: log(LOG_NORMAL) << "x" << end_entry;
// The stream must be a LogStream (anything else throws std::bad_cast).
std::ostream& end_entry(std::ostream& out);

// Starts an entry on the installed log.
inline std::ostream& log(LogLevel level) {
  return LogSingleton::get_instance().log(level);
}

// Called first by the log's exit (the anti-virus page restarts a service
// it stopped). None by default.
extern void (*log_exit_hook)();
// Called next with the exit code (the run report, when one is asked for).
extern void (*log_exit_report_hook)(int code);

struct LogEntry {
  int level;
  uint32_t time; // seconds since 1970
  std::string text;
};

class LogFile;

// While it lives, the entries its thread closes are held back and then
// appended to the log together, when it ends, as one block: the lines of
// one piece of work stay together however many threads log meanwhile.
// Blocks do not nest (an inner one holds nothing of its own).
class LogBlock {
public:
  explicit LogBlock(LogSingleton& log);
  ~LogBlock() { close(); }
  LogBlock(const LogBlock&) = delete;
  LogBlock& operator=(const LogBlock&) = delete;

  // Appends what is held now and stops holding (the destructor does it too).
  void close();

private:
  friend class LogFile;
  LogFile* log_; // nullptr when the log is no LogFile
  bool open_ = false;
  std::vector<LogEntry> held_;
};

// While it lives, the lines its thread logs go straight to the log, past a
// block the thread holds: lines that are not the block's own work (those a
// front end writes when a report of the work reaches it).
class OutsideBlock {
public:
  explicit OutsideBlock(LogSingleton& log);
  ~OutsideBlock();
  OutsideBlock(const OutsideBlock&) = delete;
  OutsideBlock& operator=(const OutsideBlock&) = delete;

private:
  LogFile* log_;
  LogBlock* held_ = nullptr; // the thread's block, given back at the end
};

// The one log implementation.
class LogFile : public LogSingleton {
public:
  LogFile();
  ~LogFile() override;

  [[noreturn]] void exit(int code) override;
  std::ostream& log(int level) override;
  void end_entry() override;

  void set_file(int detailed, const std::string& name, bool append) override;
  void clear_files() override;
  void replace_files(const std::vector<FileName>& files) override;
  std::string file_name(int level) const override;

  // Closed entries in the order they were appended; read it only while no
  // other thread logs (tests).
  const std::vector<LogEntry>& entries() const { return entries_; }

  // Ends the writing (the work of exit() after the closing lines): later
  // entries stay in memory only. The files are closed in name order; one
  // that could not be opened is tried once more, and when it still fails
  // that is a fatal error. Public so that tests can check the files without
  // exiting.
  void finish_files();

private:
  class EntryStream; // the stream of one thread's entry
  friend class LogBlock;
  friend class OutsideBlock;

  struct FileRecord {
    int detailed;
    std::string name;
    bool append;
    std::unique_ptr<LogOutput> out; // not open: could not be opened
  };

  // Closes an entry with the text collected: stamped, traced, and kept in
  // the calling thread's open block or appended to the log; `stream`, when
  // given, goes back to the idle ones under the same lock. The last entry
  // written to the files is the one closed with `last`.
  void close_entry(int level, std::string collected, EntryStream* stream, bool last = false);
  void close_stream(EntryStream& stream, bool last = false);
  void open_block(LogBlock& block);
  void close_block(LogBlock& block);
  // Appends the block's entries to the log and closes it (under lock_).
  void append_held(LogBlock& block);
  // Under lock_: appends `entry` to the log and writes it to the files.
  void append_entry(LogEntry entry);
  // Under lock_: opens the record's file and writes the entries so far.
  void open_record(FileRecord& file);
  // Under lock_: writes entries [first, end) to the open files.
  void write_out(size_t first);
  // Under lock_: puts back and forgets every record not in `kept`.
  void drop_records(const std::vector<FileName>& kept);

  const uint64_t id_;       // tells a thread's records of this log from another's
  mutable std::mutex lock_; // everything below but the text written to the log object
  std::vector<std::unique_ptr<EntryStream>> streams_;
  std::vector<EntryStream*> idle_streams_;
  std::vector<LogBlock*> open_blocks_; // in the order they were opened
  time_t stamp_time_ = -1;             // the second stamp_text_ is of
  std::string stamp_text_;
  // Text written to the log object itself, without log().
  std::unique_ptr<std::stringbuf> buffer_;
  std::vector<LogEntry> entries_;
  std::map<std::string, FileRecord, casecompare_less> files_;
  bool sealed_ = false; // the closing line is written: nothing after it
  std::atomic<bool> exiting_{false};
};
