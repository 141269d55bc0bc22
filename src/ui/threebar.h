// The progress page: three text lines and three bars, and the hand-over of
// long work to one worker thread at a time (ui/workers.h).
//
// The page is the run's Progress: the engine's steps report through the
// text/bar operations below (safe from any thread) and their workers end by
// posting their completion message with
// progress_page.post_app_message(APP_..., 0, lparam).
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "startup/feedback.h"
#include "startup/run_state.h"
#include "ui/progress_texts.h"
#include "ui/proppage.h"
#include "ui/threebar_messages.h"

class ThreeBarProgressPage : public PropertyPage, public Progress {
public:
  ThreeBarProgressPage() { add_layout(progress_layout); }
  bool create() { return create_page(216); }

  // The state of the run whose steps the page starts (set before the
  // wizard runs).
  void set_run(RunState& run) { run_ = &run; }
  RunState& run() const { return *run_; }

  void set_text1(const std::string& text) override;
  void set_text2(const std::string& text) override;
  void set_text3(const std::string& text) override;
  // The label of bar 1.
  void set_text4(const std::string& text) override;
  void set_bar1(long long done, long long total) override;
  // Also sets the wizard's caption to "N% - Kartova Setup".
  void set_bar2(long long done, long long total) override;
  void set_bar3(long long done, long long total) override;
  // The download's fetches (one per stream at a time) and the install's
  // and scripts' counts: summed up on their own lines of the page.
  void fetch_started(int stream, const std::string& name, long long size) override;
  void fetch_bytes(int stream, long long done) override;
  void fetch_ended(int stream, const std::string& failure) override;
  void fetch_resumed(int stream, long long offset) override;
  void step_item(int number, int total) override;
  void hide_lower_bars(bool hide);
  // The sheet's caption was changed by someone else: set_bar2 sets it again.
  void forget_caption() { caption_percent_ = -1; }
  // A new step starts: its totals and list of fetches start empty.
  void forget_fetches();

  void on_init() override;
  void on_activate() override;
  int on_unattended() override { return -1; }
  bool on_app_message(UINT message, WPARAM wparam, LPARAM lparam) override;
  // While the download, install or scripts run, asks whether to break off.
  bool on_query_cancel() override;

  // Called by the worker thread at each report and before it posts its
  // completion: there it stops while the window thread holds it.
  void worker_checkpoint();

  // The message posted to the page on activation; set by the page that
  // moves to this one, never reset.
  int activate_task = 0;

private:
  RunState* run_ = nullptr;
  HWND ins_action_ = nullptr;
  HWND ins_pkg_ = nullptr;
  HWND ins_file_ = nullptr;
  HWND ins_pprogress_ = nullptr;
  HWND ins_iprogress_ = nullptr;
  HWND ins_diskfull_ = nullptr;
  HWND ins_bl_package_ = nullptr;
  HWND ins_bl_total_ = nullptr;
  HWND ins_bl_disk_ = nullptr;
  DWORD window_thread_ = 0; // the thread that made the page and its controls

  // Workers report faster than anyone can read: the bars and the caption
  // are only sent when they change, and what a worker reports goes to the
  // window thread without waiting for it (the latest of each wins).
  ProgressTexts texts_shown_;
  int bar_positions_[3] = {-1, -1, -1};
  int caption_percent_ = -1;
  std::mutex pending_lock_;
  // text1 to text4, then the download's totals and its list of fetches
  // (or the install's count) as shown.
  static const int text_count = 6;
  std::string texts_[text_count];
  bool text_pending_[text_count] = {};
  bool bar_pending_[3] = {false, false, false};
  int caption_pending_ = -1;
  bool posted_ = false; // shown by the window thread until nothing is new
  HWND ins_totals_ = nullptr;
  HWND ins_fetches_ = nullptr;
  HWND text_control(int index) const;
  void set_text(int index, const std::string& text);
  void show_text(int index, const std::string& shown);

  // The download as the fetch reports tell it (fetch_lock_ held).
  std::mutex fetch_lock_;
  std::vector<ShownFetch> fetches_; // by stream; empty name: none runs
  std::vector<bool> fetch_running_;
  int fetches_done_ = 0;
  long long fresh_bytes_ = 0; // what this run's transfers brought
  DWORD download_start_ = 0;
  ShownFetch& fetch_of(int stream);
  void show_download();
  void set_bar(int index, HWND bar, long long done, long long total);
  void set_caption(int percent);
  // A worker's: makes sure the window thread will show what is pending
  // (pending_lock_ held); false when it cannot be told.
  bool post_pending();
  // The window thread's: shows what is pending; false when nothing was.
  // end_when_idle: nothing pending lets workers post again.
  bool show_pending(bool end_when_idle);
  INT_PTR dialog_proc(UINT message, WPARAM wparam, LPARAM lparam) override;

  // The step whose worker runs ("download", "install", "post-install
  // scripts"), or null for the mirror list and the catalogue.
  const char* step_ = nullptr;
  // The cancel question is up: the messages that move the run on wait in
  // `held_messages_` for its answer.
  bool asking_ = false;
  std::vector<MSG> held_messages_;
  bool ask_whether_to_break_off();

  // Holding the worker: it stops at its next checkpoint until released.
  // While it runs unheld only it writes the log, so the window thread's
  // lines wait for it in `queued_lines_` (logged by whichever thread is the
  // only one running).
  std::atomic<bool> holding_{false};
  std::atomic<bool> worker_stopped_{false};
  HANDLE resume_ = nullptr;  // manual reset: set while workers may go on
  HANDLE stopped_ = nullptr; // auto reset: a worker stopped at a checkpoint
  std::mutex queued_lock_;
  std::vector<std::string> queued_lines_;
  std::atomic<bool> lines_queued_{false};
  void hold_worker();
  void release_worker();
  // Waits up to `milliseconds` until no worker runs unheld.
  bool wait_for_worker(DWORD milliseconds);
  void log_or_queue(const std::string& line, bool worker_quiet);
  void log_queued_lines();
};

extern ThreeBarProgressPage progress_page;

// Percentage done * 100 / total, truncated toward zero (0 for total 0).
int progress_percent(long long done, long long total);
