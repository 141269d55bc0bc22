// What setup-cli.exe shows on the console while the engine works: the
// phases, the archive fetches of the download and, at the end, the summary.
// On a console the active fetches and a total line are redrawn in place;
// on anything else (a pipe, a file, a CI log) each fetch start and end and
// each phase is one plain line; quiet shows errors and the summary alone.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "startup/feedback.h"

enum class ConsoleMode { redraw, plain, quiet };

// redraw when standard output is a console, else plain; quiet when asked.
ConsoleMode console_mode_for(bool quiet);

// "1.2 MiB", "340 KiB", "12 B".
std::string size_text(long long bytes);

// One active fetch as the redrawn block shows it.
struct FetchLine {
  std::string name;
  long long size = 0;
  long long done = 0;
  DWORD started = 0; // tick count
  // The first count and when it came: the speed is that of the transfer
  // under way, without a part that an earlier run fetched.
  long long first = -1;
  DWORD first_at = 0;
};
// The block's line of one fetch: name, percent, bytes and speed.
std::string fetch_line_text(const FetchLine& fetch, DWORD now);
// The total line: percent and bytes of the whole download, time remaining.
std::string total_line_text(long long done, long long total, long long done_at_start, DWORD started,
                            DWORD now);

class ConsoleProgress : public Progress {
public:
  ConsoleProgress() = default;
  void set_mode(ConsoleMode mode) { mode_ = mode; }
  ConsoleMode mode() const { return mode_; }

  // A phase of the run starts ("download", "install", ...): its own line.
  void phase(const std::string& name);
  const std::string& current_phase() const { return phase_; }
  // A line that every mode shows (errors go to standard error).
  void error(const std::string& text);
  void note(const std::string& text); // not in quiet mode
  // The summary and other closing lines: shown in every mode.
  void print(const std::string& text);
  // While a prompt reads from the console the block is cleared and not
  // drawn.
  void hold_drawing(bool held);

  // From now on every report waits for ever: the run is being stopped. The
  // first report that waits sets stopped_event().
  void stop();
  HANDLE stopped_event();

  // The fetches that did not bring their archive, by name, with the reason.
  std::vector<std::pair<std::string, std::string>> fetch_failures() const;

  void set_text1(const std::string&) override { checkpoint(); }
  void set_text2(const std::string&) override { checkpoint(); }
  void set_text3(const std::string&) override { checkpoint(); }
  void set_text4(const std::string&) override { checkpoint(); }
  void set_bar1(long long, long long) override { checkpoint(); }
  void set_bar2(long long done, long long total) override;
  void set_bar3(long long, long long) override { checkpoint(); }
  void fetch_started(int stream, const std::string& name, long long size) override;
  void fetch_bytes(int stream, long long done) override;
  void fetch_ended(int stream, const std::string& failure) override;

private:
  void checkpoint();
  void write_out(const std::string& text);
  // Under lock_: redraws the block unless it was drawn less than 200 ms ago.
  void redraw();
  void clear_block();
  // Redraws the block five times a second while fetches are active, also
  // while no report comes (a stalled server: the speeds fall).
  void start_ticker();
  long long total_done() const;

  ConsoleMode mode_ = ConsoleMode::plain;
  std::string phase_;
  mutable std::mutex lock_;
  std::map<int, FetchLine> active_;
  std::vector<std::pair<std::string, std::string>> failures_;
  long long total_done_ = 0, total_size_ = 0, done_at_start_ = -1;
  long long fetched_bytes_ = 0; // sizes of the archives fetched in this phase
  bool ticking_ = false;
  bool held_ = false;
  DWORD download_started_ = 0;
  DWORD last_drawn_ = 0;
  int block_lines_ = 0; // lines of the block now on screen
  volatile bool stopping_ = false;
  HANDLE stopped_ = nullptr;
};
