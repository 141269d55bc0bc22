#include "ui/threebar.h"

#include <commctrl.h>

#include <algorithm>

#include "catalogue/ini_acquire.h"
#include "install/plan.h"
#include "resource.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/options.h"
#include "startup/state.h"
#include "ui/boxes.h"
#include "ui/page_rules.h"
#include "ui/propsheet.h"
#include "ui/workers.h"

ThreeBarProgressPage progress_page;

int progress_percent(long long done, long long total) {
  if (total == 0)
    return 0;
  long double percent = static_cast<long double>(done) * 100.0L / static_cast<long double>(total);
  return static_cast<int>(percent);
}

namespace {

// A quiet run has nobody to choose another site or directory: going back to
// that page would wait for input for ever, so the run ends as failed.
void end_run_without_catalogue() {
  if (source == SOURCE_LOCALDIR)
    log(LOG_NORMAL) << "Unattended setup failed: no usable " << plain_catalogue_name()
                    << " in the local package directory " << local_dir << end_entry;
  else
    log(LOG_NORMAL) << "Unattended setup failed: no usable " << plain_catalogue_name()
                    << " from the selected sites" << end_entry;
  LogSingleton::get_instance().exit(1);
}

// A worker's texts, bar positions and caption reach the window thread
// through a posted message. After showing them the window thread looks for
// newer ones on a timer until there are none, and workers post nothing in
// the meantime: each post, and each caption set from a worker (which waits
// for the window thread), is a round trip to the window system, and the
// install reports once per archive member. The latest of each is shown.
const UINT APP_SHOW_PENDING = WM_APP + 0x100;
const UINT_PTR refresh_timer = 0x3b;
const UINT refresh_milliseconds = 40;

// How long Cancel waits for the worker to stop at a checkpoint before the
// question, and again after a Yes (a worker in a long call does not stop).
const DWORD hold_milliseconds = 1000;
const DWORD end_milliseconds = 3000;

void start(void (*starter)(HWND, RunState&), HWND owner) {
  // The sheet gives itself the page's caption after activating it; the
  // percentage caption is put back before the worker reports.
  progress_page.forget_caption();
  progress_page.set_bar2(0, 100);
  progress_page.forget_fetches();
  starter(owner, progress_page.run());
}

} // namespace

void ThreeBarProgressPage::set_text1(const std::string& text) {
  set_text(0, text);
}

void ThreeBarProgressPage::set_text2(const std::string& text) {
  set_text(1, text);
}

void ThreeBarProgressPage::set_text3(const std::string& text) {
  set_text(2, text);
}

void ThreeBarProgressPage::set_text4(const std::string& text) {
  set_text(3, text);
}

HWND ThreeBarProgressPage::text_control(int index) const {
  HWND controls[text_count] = {ins_action_,     ins_pkg_,    ins_file_,
                               ins_bl_package_, ins_totals_, ins_fetches_};
  return controls[index];
}

void ThreeBarProgressPage::set_text(int index, const std::string& text) {
  show_text(index, texts_shown_.shown(index, text));
}

void ThreeBarProgressPage::show_text(int index, const std::string& text) {
  worker_checkpoint();
  HWND control = text_control(index);
  if (!control || !handle() || window_thread_ == GetCurrentThreadId()) {
    SetWindowTextA(control, text.c_str());
    return;
  }
  bool posted;
  {
    std::lock_guard<std::mutex> guard(pending_lock_);
    texts_[index] = text;
    posted = post_pending();
    text_pending_[index] = posted;
  }
  if (!posted)
    SetWindowTextA(control, text.c_str());
}

bool ThreeBarProgressPage::post_pending() {
  if (!posted_)
    posted_ = PostMessageA(handle(), APP_SHOW_PENDING, 0, 0) != 0;
  return posted_;
}

bool ThreeBarProgressPage::show_pending(bool end_when_idle) {
  HWND bars[3] = {ins_pprogress_, ins_iprogress_, ins_diskfull_};
  int positions[3] = {-1, -1, -1};
  bool text_changed[text_count], any = false;
  std::string texts[text_count];
  int caption = -1;
  {
    std::lock_guard<std::mutex> guard(pending_lock_);
    for (int i = 0; i < text_count; ++i) {
      text_changed[i] = text_pending_[i];
      if (text_changed[i])
        texts[i] = texts_[i];
      any = any || text_changed[i];
      text_pending_[i] = false;
    }
    for (int i = 0; i < 3; ++i) {
      if (bar_pending_[i])
        positions[i] = bar_positions_[i];
      any = any || bar_pending_[i];
      bar_pending_[i] = false;
    }
    std::swap(caption, caption_pending_);
    any = any || caption >= 0;
    if (!any && end_when_idle)
      posted_ = false;
  }
  for (int i = 0; i < text_count; ++i)
    if (text_changed[i])
      SetWindowTextA(text_control(i), texts[i].c_str());
  for (int i = 0; i < 3; ++i)
    if (positions[i] >= 0)
      SendMessageA(bars[i], PBM_SETPOS, positions[i], 0);
  if (caption >= 0)
    set_caption(caption);
  return any;
}

INT_PTR ThreeBarProgressPage::dialog_proc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && wparam == refresh_timer) {
    if (!show_pending(true))
      KillTimer(handle(), refresh_timer);
    return TRUE;
  }
  return PropertyPage::dialog_proc(message, wparam, lparam);
}

void ThreeBarProgressPage::set_bar(int index, HWND bar, long long done, long long total) {
  worker_checkpoint();
  int position = progress_percent(done, total);
  bool posted = false;
  {
    std::lock_guard<std::mutex> guard(pending_lock_);
    if (position == bar_positions_[index])
      return;
    bar_positions_[index] = position;
    if (bar && handle() && window_thread_ != GetCurrentThreadId())
      posted = post_pending();
    bar_pending_[index] = posted;
  }
  if (!posted)
    SendMessageA(bar, PBM_SETPOS, position, 0);
}

void ThreeBarProgressPage::set_bar1(long long done, long long total) {
  set_bar(0, ins_pprogress_, done, total);
}

void ThreeBarProgressPage::set_bar2(long long done, long long total) {
  set_bar(1, ins_iprogress_, done, total);
  int percent = progress_percent(done, total);
  if (!sheet() || percent == caption_percent_)
    return;
  caption_percent_ = percent;
  if (handle() && window_thread_ != GetCurrentThreadId()) {
    std::lock_guard<std::mutex> guard(pending_lock_);
    if (post_pending()) {
      caption_pending_ = percent;
      return;
    }
  }
  set_caption(percent);
}

void ThreeBarProgressPage::set_caption(int percent) {
  std::string caption = std::to_string(percent) + "% - Kartova Setup";
  SetWindowTextA(sheet()->handle(), caption.c_str());
}

void ThreeBarProgressPage::set_bar3(long long done, long long total) {
  set_bar(2, ins_diskfull_, done, total);
}

void ThreeBarProgressPage::hide_lower_bars(bool hide) {
  int show = hide ? SW_HIDE : SW_SHOW;
  ShowWindow(ins_bl_total_, show);
  ShowWindow(ins_bl_disk_, show);
  ShowWindow(ins_iprogress_, show);
  ShowWindow(ins_diskfull_, show);
}

void ThreeBarProgressPage::on_init() {
  ins_action_ = get_dlg_item(IDC_INS_ACTION);
  ins_pkg_ = get_dlg_item(IDC_INS_PKG);
  ins_file_ = get_dlg_item(IDC_INS_FILE);
  ins_pprogress_ = get_dlg_item(IDC_INS_PPROGRESS);
  ins_iprogress_ = get_dlg_item(IDC_INS_IPROGRESS);
  ins_diskfull_ = get_dlg_item(IDC_INS_DISKFULL);
  ins_bl_package_ = get_dlg_item(IDC_INS_BL_PACKAGE);
  ins_bl_total_ = get_dlg_item(IDC_INS_BL_TOTAL);
  ins_bl_disk_ = get_dlg_item(IDC_INS_BL_DISK);
  ins_totals_ = get_dlg_item(IDC_INS_TOTALS);
  ins_fetches_ = get_dlg_item(IDC_INS_FETCHES);
  texts_shown_.load();
  // Asking a window of another thread for its thread is a round trip to
  // the window system, and workers report once per archive member.
  window_thread_ = GetCurrentThreadId();
  resume_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  stopped_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

void ThreeBarProgressPage::on_activate() {
  forget_caption();
  sheet()->set_buttons(0);
  set_bar1(0, 100);
  set_bar2(0, 100);
  set_bar3(0, 100);
  hide_lower_bars(activate_task == APP_START_MIRROR_LIST || activate_task == APP_START_CATALOGUE);
  post_app_message(activate_task, 0, 0);
}

bool ThreeBarProgressPage::on_app_message(UINT message, WPARAM wparam, LPARAM lparam) {
  // What a worker reported before it posted this message is shown first.
  show_pending(false);
  if (asking_ && message != APP_SHOW_PENDING) {
    // Nothing moves on while the user decides whether to break off.
    held_messages_.push_back(MSG{handle(), message, wparam, lparam, 0, {0, 0}});
    return true;
  }
  switch (message) {
  case APP_SHOW_PENDING:
    SetTimer(handle(), refresh_timer, refresh_milliseconds, nullptr);
    break;
  case APP_START_DOWNLOAD:
    if (DryRunOption)
      end_dry_run(source == SOURCE_DOWNLOAD);
    step_ = "download";
    start(start_download_thread, handle());
    break;
  case APP_DOWNLOAD_DONE:
    if (lparam == IDD_INSTALL) {
      post_app_message(APP_START_INSTALL, 0, 0);
      break;
    }
    step_ = nullptr;
    if (lparam == 0)
      fatal_system_error("Unexpected fallthrough from the download thread", GetLastError());
    sheet()->set_active_page_by_id(static_cast<int>(lparam));
    break;
  case APP_START_INSTALL:
    if (DryRunOption)
      end_dry_run(false);
    step_ = "install";
    start(start_install_thread, handle());
    break;
  case APP_INSTALL_DONE:
    ++run().installs_finished;
    post_app_message(APP_START_POSTINSTALL, 0, 0);
    break;
  case APP_START_MIRROR_LIST:
    start(start_site_list_thread, handle());
    break;
  case APP_MIRROR_LIST_DONE:
    sheet()->set_active_page_by_id(static_cast<int>(lparam));
    break;
  case APP_START_CATALOGUE:
    start(start_catalogue_thread, handle());
    break;
  case APP_CATALOGUE_DONE:
    if (lparam == 0 && unattended_mode && UnattendedOption)
      end_run_without_catalogue();
    sheet()->set_active_page_by_id(catalogue_done_page(lparam, express_mode, source));
    break;
  case APP_START_POSTINSTALL:
    step_ = "post-install scripts";
    start(start_postinstall_thread, handle());
    break;
  case APP_POSTINSTALL_DONE:
    step_ = nullptr;
    sheet()->set_buttons(WIZ_NEXT);
    sheet()->press_button(BUTTON_NEXT);
    break;
  default:
    return false;
  }
  return true;
}

// ---- The download's fetches, the install's and the scripts' counts ----

ShownFetch& ThreeBarProgressPage::fetch_of(int stream) {
  size_t index = stream < 0 ? 0 : static_cast<size_t>(stream);
  if (index >= fetches_.size()) {
    fetches_.resize(index + 1);
    fetch_running_.resize(index + 1, false);
  }
  return fetches_[index];
}

void ThreeBarProgressPage::forget_fetches() {
  std::lock_guard<std::mutex> guard(fetch_lock_);
  fetches_.clear();
  fetch_running_.clear();
  fetches_done_ = 0;
  fresh_bytes_ = 0;
  download_start_ = 0;
  show_text(4, "");
  show_text(5, "");
}

void ThreeBarProgressPage::fetch_started(int stream, const std::string& name, long long size) {
  std::lock_guard<std::mutex> guard(fetch_lock_);
  if (!download_start_)
    download_start_ = GetTickCount();
  ShownFetch& fetch = fetch_of(stream);
  fetch = ShownFetch{name, size, 0, 0};
  fetch_running_[static_cast<size_t>(stream < 0 ? 0 : stream)] = true;
  show_download();
}

void ThreeBarProgressPage::fetch_resumed(int stream, long long offset) {
  std::lock_guard<std::mutex> guard(fetch_lock_);
  ShownFetch& fetch = fetch_of(stream);
  // The continued part came before: it is no part of this run's rate.
  fetch.resumed = offset;
  if (fetch.done < offset)
    fetch.done = offset;
  show_download();
}

void ThreeBarProgressPage::fetch_bytes(int stream, long long done) {
  std::lock_guard<std::mutex> guard(fetch_lock_);
  ShownFetch& fetch = fetch_of(stream);
  if (done > fetch.done) {
    fresh_bytes_ += done - std::max(fetch.done, fetch.resumed);
    fetch.done = done;
  }
  show_download();
}

void ThreeBarProgressPage::fetch_ended(int stream, const std::string& failure) {
  std::lock_guard<std::mutex> guard(fetch_lock_);
  fetch_of(stream);
  fetch_running_[static_cast<size_t>(stream < 0 ? 0 : stream)] = false;
  if (failure.empty())
    ++fetches_done_;
  show_download();
}

void ThreeBarProgressPage::show_download() {
  DownloadTotals totals;
  totals.archives_done = fetches_done_;
  totals.archives_total = run_ ? run_->download_archives : 0;
  totals.bytes_done = run_ ? static_cast<long long>(run_->download_done) : 0;
  totals.bytes_total = run_ ? run_->download_total : 0;
  DWORD elapsed = download_start_ ? GetTickCount() - download_start_ : 0;
  // A rate from under a second of transfer says little.
  if (elapsed >= 1000)
    totals.bytes_per_second = static_cast<double>(fresh_bytes_) * 1000.0 / elapsed;
  std::vector<ShownFetch> running;
  for (size_t i = 0; i < fetches_.size(); ++i)
    if (fetch_running_[i])
      running.push_back(fetches_[i]);
  show_text(4, texts_shown_.totals(totals));
  show_text(5, texts_shown_.fetch_list(running));
}

void ThreeBarProgressPage::step_item(int number, int total) {
  bool scripts = step_ && std::string(step_) == "post-install scripts";
  show_text(4, texts_shown_.item_count(scripts, number, total));
}

// ---- Cancel while the download, install or scripts run ----

void ThreeBarProgressPage::worker_checkpoint() {
  if (!holding_ && !lines_queued_)
    return;
  if (GetCurrentThreadId() == window_thread_)
    return;
  log_queued_lines(); // this thread is the only one that logs now
  if (!holding_)
    return;
  worker_stopped_ = true;
  SetEvent(stopped_);
  WaitForSingleObject(resume_, INFINITE);
  worker_stopped_ = false;
}

void ThreeBarProgressPage::hold_worker() {
  ResetEvent(resume_);
  holding_ = true;
}

void ThreeBarProgressPage::release_worker() {
  holding_ = false;
  SetEvent(resume_);
}

bool ThreeBarProgressPage::wait_for_worker(DWORD milliseconds) {
  DWORD start = GetTickCount();
  for (;;) {
    HANDLE worker = last_worker_thread();
    if (worker_stopped_ || !worker || WaitForSingleObject(worker, 0) == WAIT_OBJECT_0)
      return true;
    DWORD waited = GetTickCount() - start;
    if (waited >= milliseconds)
      return false;
    // A worker may be sending to a window of this thread meanwhile.
    HANDLE handles[2] = {stopped_, worker};
    DWORD woke =
        MsgWaitForMultipleObjects(2, handles, FALSE, milliseconds - waited, QS_SENDMESSAGE);
    if (woke == WAIT_OBJECT_0 + 2) {
      MSG message;
      PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
}

void ThreeBarProgressPage::log_or_queue(const std::string& line, bool worker_quiet) {
  if (worker_quiet) {
    log(LOG_NORMAL) << line << end_entry;
    return;
  }
  std::lock_guard<std::mutex> guard(queued_lock_);
  queued_lines_.push_back(line);
  lines_queued_ = true;
}

void ThreeBarProgressPage::log_queued_lines() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> guard(queued_lock_);
    lines.swap(queued_lines_);
    lines_queued_ = false;
  }
  for (const std::string& line : lines)
    log(LOG_NORMAL) << line << end_entry;
}

bool ThreeBarProgressPage::on_query_cancel() {
  if (!step_ || unattended_mode)
    return true; // closes at once, as everywhere else
  if (asking_)
    return false; // the question that is up decides
  asking_ = true;
  bool quit = ask_whether_to_break_off();
  asking_ = false;
  std::vector<MSG> held;
  held.swap(held_messages_);
  if (!quit)
    for (const MSG& message : held)
      post_app_message(message.message, message.wParam, message.lParam);
  return quit;
}

bool ThreeBarProgressPage::ask_whether_to_break_off() {
  hold_worker();
  bool quiet = wait_for_worker(hold_milliseconds);
  std::string text = load_string(IDS_CANCEL_QUESTION);
  log_or_queue("mbox yesno: " + text, quiet);
  // Not logged by the box itself: the line above is.
  QuestionsOver questions(sheet()->handle());
  int answer = mbox(questions, BoxOwner::wizard, nullptr,
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDS_CANCEL_QUESTION);
  if (answer != IDYES) {
    release_worker();
    return false;
  }
  // The worker stays where it stopped; the wizard closes and the run ends
  // through the log's exit as after any Cancel.
  if (!quiet)
    wait_for_worker(end_milliseconds);
  log_queued_lines();
  log(LOG_NORMAL) << "User cancelled setup during the " << step_ << end_entry;
  return true;
}
