#include "startup/log.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <typeinfo>

#include "string_ids.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "streams/io_stream.h"

void (*log_exit_hook)() = nullptr;

namespace {
LogSingleton* installed_log = nullptr;

std::string time_stamp(time_t when) {
  char buf[1000];
  struct tm* local = localtime(&when);
  if (!local || !strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", local))
    return std::string();
  return buf;
}
} // namespace

LogSingleton& LogSingleton::get_instance() {
  if (!installed_log)
    throw new std::invalid_argument("No instance has been set!");
  return *installed_log;
}

void LogSingleton::set_instance(LogSingleton& log) {
  installed_log = &log;
}

std::ostream& end_entry(std::ostream& out) {
  dynamic_cast<LogSingleton&>(out).end_entry();
  return out;
}

LogFile::LogFile() : LogSingleton(nullptr), buffer_(new std::stringbuf) {
  rdbuf(buffer_.get());
}

std::ostream& LogFile::log(int level) {
  if (level != LOG_DETAIL && level != LOG_NORMAL)
    throw new std::invalid_argument("Invalid log_level");
  current_.reset(new LogEntry{level, 0, std::string()});
  if (rdbuf() != buffer_.get())
    rdbuf(buffer_.get());
  return *this;
}

void LogFile::end_entry() {
  // An entry is closed once: text written without log() first becomes a new
  // normal entry instead of appending the previous entry a second time.
  std::unique_ptr<LogEntry> entry = std::move(current_);
  if (!entry)
    entry.reset(new LogEntry{LOG_NORMAL, 0, std::string()});
  time_t now = time(nullptr);
  entry->time = static_cast<uint32_t>(now);
  std::string collected = buffer_->str();
  if (entry->level == LOG_NORMAL)
    entry->text = time_stamp(now);
  entry->text += collected;
  debug_print("LOG: %d %s", entry->level, collected.c_str());
  entries_.push_back(std::move(*entry));
  buffer_.reset(new std::stringbuf);
  rdbuf(buffer_.get());
}

void LogFile::set_file(int detailed, const std::string& name, bool append) {
  files_.erase(name);
  files_.emplace(name, FileRecord{detailed, name, append});
}

void LogFile::clear_files() {
  files_.clear();
}

std::string LogFile::file_name(int level) const {
  for (const auto& file : files_)
    if (file.second.detailed == level)
      return file.second.name;
  return "<no log was in use>";
}

void LogFile::exit(int code) {
  if (log_exit_hook)
    log_exit_hook();
  if (!exiting_) {
    exiting_ = true;
    std::string status = exit_msg ? load_string(exit_msg) : std::string();
    if (!status.empty()) {
      std::string detailed = replace_all(file_name(LOG_DETAIL), "/", "\\");
      char text[1000];
      snprintf(text, sizeof text, status.c_str(), detailed.c_str());
      log(LOG_NORMAL) << "note: " << text << ::end_entry;
    }
    log(LOG_NORMAL) << "Ending ferrix install" << ::end_entry;
    write_files();
  }
  ::exit(code);
}

void LogFile::write_files() {
  // Copy first: a fatal message while writing may re-register nothing, but
  // the loop must not depend on the set staying unchanged.
  std::vector<FileRecord> files;
  for (const auto& file : files_)
    files.push_back(file.second);
  for (const auto& file : files)
    write_file(file);
}

void LogFile::write_file(const FileRecord& file) {
  if (writing_)
    return;
  writing_ = true;
  std::string url = "file://" + file.name;
  io_stream::make_path(PATH_TO_FILE, url);
  std::unique_ptr<io_stream> out(io_stream::open(url, file.append ? "at" : "wt"));
  if (!out)
    fatal(process_questions(), BoxOwner::none, IDS_LOG_OPEN_ERROR, file.name.c_str());
  for (const auto& entry : entries_) {
    if (!file.detailed && entry.level == LOG_DETAIL)
      continue;
    out->write(entry.text.data(), entry.text.size());
    if (entry.text.empty() || entry.text.back() != '\n')
      out->write("\n", 1);
  }
  out.reset();
  writing_ = false;
}
