// The progress page: three text lines and three bars, and the hand-over of
// long work to one worker thread at a time.
//
// Workers are started with a static two-word context {instance, owner}, do
// their work, report through the text/bar operations below (safe from any
// thread: they are plain control updates) and end by posting their
// completion message with progress_page.post_app_message(APP_..., 0, lparam).
#pragma once

#include <windows.h>

#include <string>

#include "ui/proppage.h"

// Private messages between the workers and the wizard (wparam is always 0).
enum AppMessage {
  APP_START_DOWNLOAD = 0x8000,
  APP_DOWNLOAD_DONE = 0x8001, // lparam 215 = go on with the install, else a page id
  APP_START_INSTALL = 0x8002,
  APP_INSTALL_DONE = 0x8003,
  APP_START_MIRROR_LIST = 0x8004,
  APP_MIRROR_LIST_DONE = 0x8005, // lparam 204 = list obtained, 205 = not
  APP_START_CATALOGUE = 0x8006,
  APP_CATALOGUE_DONE = 0x8007, // lparam 1 = catalogue read, 0 = failure
  APP_AUTO_FINISH = 0x8008,
  APP_START_POSTINSTALL = 0x8009,
  APP_POSTINSTALL_DONE = 0x800A,
};

// The two words every worker module keeps for its one thread.
struct WorkerContext {
  HINSTANCE instance;
  HWND owner;
};

class ThreeBarProgressPage : public PropertyPage {
public:
  bool create() { return create_page(216); }

  void set_text1(const std::string& text);
  void set_text2(const std::string& text);
  void set_text3(const std::string& text);
  // The label of bar 1.
  void set_text4(const std::string& text);
  void set_bar1(long long done, long long total);
  // Also sets the wizard's caption to "N% - Kartova Setup".
  void set_bar2(long long done, long long total);
  void set_bar3(long long done, long long total);
  void hide_lower_bars(bool hide);

  void on_init() override;
  void on_activate() override;
  int on_unattended() override { return -1; }
  bool on_app_message(UINT message, WPARAM wparam, LPARAM lparam) override;

  // The message posted to the page on activation; set by the page that
  // moves to this one, never reset.
  int activate_task = 0;

private:
  HWND ins_action_ = nullptr;
  HWND ins_pkg_ = nullptr;
  HWND ins_file_ = nullptr;
  HWND ins_pprogress_ = nullptr;
  HWND ins_iprogress_ = nullptr;
  HWND ins_diskfull_ = nullptr;
  HWND ins_bl_package_ = nullptr;
  HWND ins_bl_total_ = nullptr;
  HWND ins_bl_disk_ = nullptr;
};

extern ThreeBarProgressPage progress_page;

// Percentage done * 100 / total, truncated toward zero (0 for total 0).
int progress_percent(long long done, long long total);

// Starts `procedure` on a new thread with `context` = {app_instance, owner};
// the handle is neither waited for nor closed. False when no thread started.
bool start_worker(WorkerContext& context, LPTHREAD_START_ROUTINE procedure, HWND owner);
