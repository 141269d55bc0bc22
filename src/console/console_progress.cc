#include "console/console_progress.h"
#include "startup/text.h"

#include <cstdio>
#include <thread>

namespace {

// The block is redrawn at most five times a second.
const DWORD redraw_milliseconds = 200;

HANDLE out_handle() {
  return GetStdHandle(STD_OUTPUT_HANDLE);
}

bool is_console(HANDLE handle) {
  DWORD mode;
  return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

int percent_of(long long done, long long total) {
  if (total <= 0)
    return 0;
  return static_cast<int>(static_cast<long double>(done) * 100.0L / total);
}

} // namespace

ConsoleMode console_mode_for(bool quiet) {
  if (quiet)
    return ConsoleMode::quiet;
  return is_console(out_handle()) ? ConsoleMode::redraw : ConsoleMode::plain;
}

std::string size_text(long long bytes) {
  char text[40];
  if (bytes >= 1024LL * 1024 * 1024)
    snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024 * 1024));
  else if (bytes >= 1024LL * 1024)
    snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024));
  else if (bytes >= 1024)
    snprintf(text, sizeof text, "%lld KiB", bytes / 1024);
  else
    snprintf(text, sizeof text, "%lld B", bytes);
  return text;
}

std::string fetch_line_text(const FetchLine& fetch, DWORD now) {
  DWORD elapsed = fetch.first < 0 ? 0 : now - fetch.first_at;
  long long speed = elapsed ? (fetch.done - fetch.first) * 1000 / elapsed : 0;
  char text[300];
  snprintf(text, sizeof text, "  %-40.40s %3d%%  %s / %s  %s/s", fetch.name.c_str(),
           percent_of(fetch.done, fetch.size), size_text(fetch.done).c_str(),
           size_text(fetch.size).c_str(), size_text(speed).c_str());
  return text;
}

std::string total_line_text(long long done, long long total, long long done_at_start, DWORD started,
                            DWORD now) {
  DWORD elapsed = now - started;
  long long gained = done - (done_at_start < 0 ? 0 : done_at_start);
  long long remaining = -1;
  if (gained > 0 && elapsed > 0)
    remaining = (total - done) * static_cast<long long>(elapsed) / gained / 1000;
  char text[300];
  snprintf(text, sizeof text, "  Total %3d%%  %s / %s  %s left", percent_of(done, total),
           size_text(done).c_str(), size_text(total).c_str(), clock_text(remaining).c_str());
  return text;
}

void ConsoleProgress::write_out(const std::string& text) {
  DWORD written;
  WriteFile(out_handle(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void ConsoleProgress::phase(const std::string& name) {
  checkpoint();
  std::lock_guard<std::mutex> guard(lock_);
  phase_ = name;
  clear_block();
  // Each phase has its own bars: the download's total is not the install's.
  active_.clear();
  total_done_ = total_size_ = fetched_bytes_ = 0;
  done_at_start_ = -1;
  if (mode_ == ConsoleMode::quiet)
    return;
  write_out("== " + name + "\n");
}

void ConsoleProgress::error(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  clear_block();
  std::string line = "setup-cli: " + text + "\n";
  DWORD written;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

void ConsoleProgress::note(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (mode_ == ConsoleMode::quiet)
    return;
  clear_block();
  write_out(text + "\n");
}

void ConsoleProgress::print(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  clear_block();
  write_out(text + "\n");
}

void ConsoleProgress::hold_drawing(bool held) {
  std::lock_guard<std::mutex> guard(lock_);
  if (held)
    clear_block();
  held_ = held;
  if (!held)
    redraw();
}

void ConsoleProgress::stop() {
  stopped_event();
  stopping_ = true;
}

HANDLE ConsoleProgress::stopped_event() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!stopped_)
    stopped_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return stopped_;
}

void ConsoleProgress::checkpoint() {
  if (!stopping_)
    return;
  SetEvent(stopped_);
  Sleep(INFINITE); // the stopping thread ends the process
}

std::vector<std::pair<std::string, std::string>> ConsoleProgress::fetch_failures() const {
  std::lock_guard<std::mutex> guard(lock_);
  return failures_;
}

void ConsoleProgress::set_bar2(long long done, long long total) {
  checkpoint();
  std::lock_guard<std::mutex> guard(lock_);
  if (active_.empty() && done_at_start_ < 0)
    return; // not a download's total
  total_done_ = done;
  total_size_ = total;
  redraw();
}

void ConsoleProgress::fetch_started(int stream, const std::string& name, long long size) {
  checkpoint();
  std::lock_guard<std::mutex> guard(lock_);
  FetchLine& fetch = active_[stream];
  fetch = FetchLine{name, size, 0, GetTickCount(), -1, 0};
  if (done_at_start_ < 0) {
    done_at_start_ = total_done_;
    download_started_ = fetch.started;
  }
  if (mode_ == ConsoleMode::plain)
    write_out("Fetching " + name + " (" + size_text(size) + ")\n");
  start_ticker();
  redraw();
}

void ConsoleProgress::fetch_bytes(int stream, long long done) {
  checkpoint();
  std::lock_guard<std::mutex> guard(lock_);
  auto found = active_.find(stream);
  if (found == active_.end())
    return;
  FetchLine& fetch = found->second;
  if (fetch.first < 0) {
    fetch.first = done;
    fetch.first_at = GetTickCount();
  }
  fetch.done = done;
  redraw();
}

void ConsoleProgress::fetch_ended(int stream, const std::string& failure) {
  checkpoint();
  std::lock_guard<std::mutex> guard(lock_);
  auto found = active_.find(stream);
  if (found == active_.end())
    return;
  const std::string name = found->second.name;
  if (failure.empty())
    fetched_bytes_ += found->second.size;
  active_.erase(found);
  if (!failure.empty())
    failures_.emplace_back(name, failure);
  if (mode_ == ConsoleMode::plain)
    write_out(failure.empty() ? "Fetched " + name + "\n"
                              : "Failed " + name + ": " + failure + "\n");
  else if (mode_ == ConsoleMode::redraw && !failure.empty()) {
    clear_block();
    write_out("Failed " + name + ": " + failure + "\n");
  }
  redraw();
}

// The run's count (bar 2) comes with a fetch's reports, a few times a
// second; the fetches' own bytes are newer when a fetch has just ended.
long long ConsoleProgress::total_done() const {
  long long own = fetched_bytes_;
  for (const auto& entry : active_)
    own += entry.second.done;
  return own > total_done_ ? own : total_done_;
}

void ConsoleProgress::start_ticker() {
  if (mode_ != ConsoleMode::redraw || ticking_)
    return;
  ticking_ = true;
  std::thread([this] {
    for (;;) {
      Sleep(redraw_milliseconds);
      if (stopping_)
        return;
      std::lock_guard<std::mutex> guard(lock_);
      if (!active_.empty() || block_lines_ > 0)
        redraw();
    }
  }).detach();
}

void ConsoleProgress::clear_block() {
  if (mode_ != ConsoleMode::redraw || block_lines_ == 0)
    return;
  HANDLE out = out_handle();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info))
    return;
  COORD top{0, static_cast<SHORT>(info.dwCursorPosition.Y - block_lines_)};
  if (top.Y < 0)
    top.Y = 0;
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(block_lines_), written;
  FillConsoleOutputCharacterA(out, ' ', cells, top, &written);
  SetConsoleCursorPosition(out, top);
  block_lines_ = 0;
}

void ConsoleProgress::redraw() {
  if (mode_ != ConsoleMode::redraw || held_)
    return;
  DWORD now = GetTickCount();
  if (last_drawn_ && now - last_drawn_ < redraw_milliseconds)
    return; // the ticker draws what came meanwhile
  last_drawn_ = now;
  HANDLE out = out_handle();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info))
    return;
  const size_t width = info.dwSize.X > 1 ? static_cast<size_t>(info.dwSize.X - 1) : 79;
  std::vector<std::string> lines;
  for (const auto& entry : active_)
    lines.push_back(fetch_line_text(entry.second, now));
  if (total_size_ > 0)
    lines.push_back(
        total_line_text(total_done(), total_size_, done_at_start_, download_started_, now));
  // Back to the block's first line; every line is written to the full width
  // so that nothing of a longer line before stays.
  COORD top{0, static_cast<SHORT>(info.dwCursorPosition.Y - block_lines_)};
  if (top.Y < 0)
    top.Y = 0;
  SetConsoleCursorPosition(out, top);
  std::string text;
  size_t drawn = lines.size() > static_cast<size_t>(block_lines_)
                     ? lines.size()
                     : static_cast<size_t>(block_lines_);
  for (size_t i = 0; i < drawn; ++i) {
    std::string line = i < lines.size() ? lines[i] : std::string();
    line.resize(width, ' ');
    text += line + "\n";
  }
  write_out(text);
  // Lines left over below the new block stay blank; the cursor goes back
  // to the end of the block.
  if (drawn > lines.size()) {
    GetConsoleScreenBufferInfo(out, &info);
    COORD end{0, static_cast<SHORT>(info.dwCursorPosition.Y - (drawn - lines.size()))};
    SetConsoleCursorPosition(out, end);
  }
  block_lines_ = static_cast<int>(lines.size());
}
