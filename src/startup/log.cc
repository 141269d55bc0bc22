#include "startup/log.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>
#include <typeinfo>
#include <utility>

#include "string_ids.h"
#include "startup/msg.h"
#include "startup/state.h"

void (*log_exit_hook)() = nullptr;
void (*log_exit_report_hook)(int code) = nullptr;

// The stream one thread writes its current entry into; taken from the
// log's idle streams by log() and given back by end_entry.
class LogFile::EntryStream : public LogStream {
public:
  explicit EntryStream(LogFile& owner) : LogStream(nullptr), owner_(owner) { rdbuf(&text_); }
  void end_entry() override { owner_.close_stream(*this); }

  // What is written goes on collecting until end_entry, also across a
  // log() that starts the entry anew (it only sets the level).
  void start(int entry_level) {
    level = entry_level;
    clear();
  }
  // The text collected; the stream is empty again afterwards.
  std::string take_text() {
    std::string collected = text_.str();
    text_.str(std::string());
    return collected;
  }

  int level = LOG_NORMAL;
  bool in_use = false;

private:
  LogFile& owner_;
  std::stringbuf text_;
};

namespace {
LogSingleton* installed_log = nullptr;
std::atomic<uint64_t> next_log_id{1};

// What the calling thread has open in the log `log_id`: the stream of the
// entry it is writing, the block it holds its entries in, and whether it is
// the thread that ends the process. Plain values, so that threads need no
// clean-up when they end.
struct ThreadRecords {
  uint64_t log_id;
  void* stream; // LogFile::EntryStream*
  LogBlock* block;
  bool exiting;
};
thread_local ThreadRecords this_thread{0, nullptr, nullptr, false};

ThreadRecords& records_of(uint64_t log_id) {
  if (this_thread.log_id != log_id)
    this_thread = ThreadRecords{log_id, nullptr, nullptr, false};
  return this_thread;
}

[[noreturn]] void wait_for_the_end() {
  for (;;)
    std::this_thread::sleep_for(std::chrono::hours(1));
}

// Adds an entry's text as its file line(s).
void write_entry(LogOutput& out, const LogEntry& entry) {
  out.write(entry.text.data(), entry.text.size());
  if (entry.text.empty() || entry.text.back() != '\n')
    out.write("\n", 1);
}

std::string time_stamp(time_t when) {
  char buf[1000];
  struct tm local;
#ifdef _WIN32
  // The C runtime's localtime keeps its result per thread.
  const struct tm* converted = localtime(&when);
  if (converted)
    local = *converted;
#else
  const struct tm* converted = localtime_r(&when, &local);
#endif
  if (!converted || !strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local))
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
  dynamic_cast<LogStream&>(out).end_entry();
  return out;
}

LogBlock::LogBlock(LogSingleton& log) : log_(dynamic_cast<LogFile*>(&log)) {
  if (log_)
    log_->open_block(*this);
}

void LogBlock::close() {
  if (log_)
    log_->close_block(*this);
  log_ = nullptr;
}

OutsideBlock::OutsideBlock(LogSingleton& log) : log_(dynamic_cast<LogFile*>(&log)) {
  if (!log_)
    return;
  ThreadRecords& mine = records_of(log_->id_);
  held_ = mine.block;
  mine.block = nullptr;
}

OutsideBlock::~OutsideBlock() {
  if (log_ && held_)
    records_of(log_->id_).block = held_;
}

LogFile::LogFile() : LogSingleton(nullptr), id_(next_log_id++), buffer_(new std::stringbuf) {
  rdbuf(buffer_.get());
}

LogFile::~LogFile() = default;

std::ostream& LogFile::log(int level) {
  if (level != LOG_DETAIL && level != LOG_NORMAL)
    throw new std::invalid_argument("Invalid log_level");
  ThreadRecords& mine = records_of(id_);
  EntryStream* stream = static_cast<EntryStream*>(mine.stream);
  if (!stream) {
    std::lock_guard<std::mutex> guard(lock_);
    if (idle_streams_.empty()) {
      streams_.emplace_back(new EntryStream(*this));
      idle_streams_.push_back(streams_.back().get());
    }
    stream = idle_streams_.back();
    idle_streams_.pop_back();
    stream->in_use = true;
    mine.stream = stream;
  }
  stream->start(level);
  return *stream;
}

void LogFile::close_stream(EntryStream& stream, bool last) {
  const int level = stream.level;
  std::string collected = stream.take_text();
  ThreadRecords& mine = records_of(id_);
  if (mine.stream == &stream)
    mine.stream = nullptr;
  close_entry(level, std::move(collected), &stream, last);
}

void LogFile::end_entry() {
  // Text written to the log object itself, without log() first, becomes a
  // normal entry.
  std::string collected = buffer_->str();
  buffer_.reset(new std::stringbuf);
  rdbuf(buffer_.get());
  close_entry(LOG_NORMAL, std::move(collected), nullptr);
}

void LogFile::close_entry(int level, std::string collected, EntryStream* stream, bool last) {
  debug_print("LOG: %d %s", level, collected.c_str());
  LogBlock* block = records_of(id_).block;
  std::lock_guard<std::mutex> guard(lock_);
  if (stream && stream->in_use) {
    stream->in_use = false;
    idle_streams_.push_back(stream);
  }
  // Stamped under the lock: entries appended later are never older. The
  // stamp's text is made once a second, not for every entry.
  time_t now = time(nullptr);
  LogEntry entry{level, static_cast<uint32_t>(now), std::string()};
  if (level == LOG_NORMAL) {
    if (now != stamp_time_) {
      stamp_time_ = now;
      stamp_text_ = time_stamp(now);
    }
    entry.text.reserve(stamp_text_.size() + collected.size());
    entry.text.append(stamp_text_).append(collected);
  } else {
    entry.text = std::move(collected);
  }
  if (block && block->open_ && !last)
    block->held_.push_back(std::move(entry));
  else
    append_entry(std::move(entry));
  if (last)
    sealed_ = true;
}

void LogFile::append_entry(LogEntry entry) {
  entries_.push_back(std::move(entry));
  write_out(entries_.size() - 1);
}

void LogFile::write_out(size_t first) {
  if (sealed_)
    return;
  for (auto& file : files_) {
    LogOutput& out = *file.second.out;
    if (!out.is_open())
      continue;
    for (size_t i = first; i < entries_.size(); ++i)
      if (file.second.detailed || entries_[i].level != LOG_DETAIL)
        write_entry(out, entries_[i]);
    out.flush();
  }
}

void LogFile::open_block(LogBlock& block) {
  ThreadRecords& mine = records_of(id_);
  if (mine.block)
    return; // the outer block holds the lines
  std::lock_guard<std::mutex> guard(lock_);
  block.open_ = true;
  open_blocks_.push_back(&block);
  mine.block = &block;
}

void LogFile::close_block(LogBlock& block) {
  ThreadRecords& mine = records_of(id_);
  if (mine.block == &block)
    mine.block = nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  if (!block.open_)
    return;
  append_held(block);
  for (auto it = open_blocks_.begin(); it != open_blocks_.end(); ++it)
    if (*it == &block) {
      open_blocks_.erase(it);
      break;
    }
}

void LogFile::append_held(LogBlock& block) {
  block.open_ = false;
  const size_t first = entries_.size();
  for (LogEntry& entry : block.held_)
    entries_.push_back(std::move(entry));
  block.held_.clear();
  write_out(first);
}

void LogFile::set_file(int detailed, const std::string& name, bool append) {
  std::lock_guard<std::mutex> guard(lock_);
  auto existing = files_.find(name);
  if (existing != files_.end() && existing->second.detailed == detailed &&
      existing->second.append == append) {
    existing->second.name = name;
    return;
  }
  if (existing != files_.end()) {
    existing->second.out->undo();
    files_.erase(existing);
  }
  FileRecord& file = files_[name];
  file = FileRecord{detailed, name, append, std::unique_ptr<LogOutput>(new LogOutput)};
  if (!sealed_)
    open_record(file);
}

void LogFile::clear_files() {
  replace_files({});
}

void LogFile::replace_files(const std::vector<FileName>& files) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    drop_records(files);
  }
  for (const FileName& file : files)
    set_file(file.detailed, file.name, file.append);
}

// Put back as they were first, so that a file that another spelling of its
// name registers again starts from what it held before the run.
void LogFile::drop_records(const std::vector<FileName>& kept) {
  for (auto file = files_.begin(); file != files_.end();) {
    bool keep = false;
    for (const FileName& wanted : kept)
      keep = keep ||
             (caseequal(wanted.name, file->second.name) &&
              wanted.detailed == file->second.detailed && wanted.append == file->second.append);
    if (keep) {
      ++file;
      continue;
    }
    file->second.out->undo();
    file = files_.erase(file);
  }
}

void LogFile::open_record(FileRecord& file) {
  if (!file.out->open(file.name, file.append))
    return;
  for (const LogEntry& entry : entries_)
    if (file.detailed || entry.level != LOG_DETAIL)
      write_entry(*file.out, entry);
  file.out->flush();
}

std::string LogFile::file_name(int level) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& file : files_)
    if (file.second.detailed == level)
      return file.second.name;
  return "<no log was in use>";
}

void LogFile::exit(int code) {
  ThreadRecords& mine = records_of(id_);
  if (mine.exiting) // a fatal error while the files are finished
    ::exit(code);
  if (exiting_.exchange(true))
    wait_for_the_end(); // another thread ends the process
  mine.exiting = true;
  if (log_exit_hook)
    log_exit_hook();
  if (log_exit_report_hook)
    log_exit_report_hook(code);
  {
    // The lines of work that did not end, each as far as it got, before
    // the closing lines.
    std::lock_guard<std::mutex> guard(lock_);
    for (LogBlock* block : open_blocks_)
      append_held(*block);
    open_blocks_.clear();
  }
  std::string status = exit_msg ? load_string(exit_msg) : std::string();
  if (!status.empty()) {
    std::string detailed = replace_all(file_name(LOG_DETAIL), "/", "\\");
    char text[1000];
    snprintf(text, sizeof text, status.c_str(), detailed.c_str());
    log(LOG_NORMAL) << "note: " << text << ::end_entry;
  }
  // Through the thread's stream: an entry left open (the help text) ends
  // with this line.
  log(LOG_NORMAL) << "Ending ferrix install";
  close_stream(*static_cast<EntryStream*>(mine.stream), true);
  finish_files();
  ::exit(code);
}

void LogFile::finish_files() {
  std::vector<std::string> unopened;
  {
    std::lock_guard<std::mutex> guard(lock_);
    sealed_ = true;
    for (auto& file : files_) {
      if (file.second.out->is_open())
        file.second.out->close();
      else
        unopened.push_back(file.second.name);
    }
  }
  for (const std::string& name : unopened) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto file = files_.find(name);
      if (file == files_.end())
        continue;
      open_record(file->second);
      bool written = file->second.out->is_open();
      file->second.out->close();
      if (written)
        continue;
    }
    fatal(process_questions(), BoxOwner::none, IDS_LOG_OPEN_ERROR, name.c_str());
  }
}
