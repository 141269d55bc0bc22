#include "ui/summary.h"

#include <cstdarg>
#include <cstdio>

#include "install/free_space.h"
#include "resource.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "streams/mount.h"
#include "ui/page_rules.h"
#include "ui/propsheet.h"
#include "ui/threebar.h"

namespace {

// The sections in the order the page lists them.
struct Section {
  const char* action;
  int heading;
};
const Section sections[] = {
    {"install", IDS_SUM_INSTALL},        {"upgrade", IDS_SUM_UPGRADE},
    {"downgrade", IDS_SUM_DOWNGRADE},    {"reinstall", IDS_SUM_REINSTALL},
    {"remove", IDS_SUM_REMOVE},          {"source", IDS_SUM_SOURCE},
    {"download", IDS_SUM_DOWNLOAD_ONLY},
};

std::string entry_line(const PlanEntry& e) {
  std::string line = "    " + e.name + " ";
  if (e.action == "upgrade" || e.action == "downgrade")
    return line + e.old_version + " -> " + e.new_version;
  return line + (e.action == "remove" ? e.old_version : e.new_version);
}

struct SpaceCheck {
  std::string text;    // what is needed and free
  std::string warning; // empty when it fits
};

std::string drive_name(const DriveSpace& space) {
  return space.drive.empty() ? load_string(IDS_SUM_UNKNOWN_DRIVE) : space.drive;
}

std::string free_text(const DriveSpace& space) {
  return space.known ? megabytes(space.free, false) : load_string(IDS_SUM_UNKNOWN_DRIVE);
}

void require(SpaceCheck& check, const DriveSpace& space, uint64_t need) {
  if (!check.warning.empty() || !space.known || need <= space.free)
    return;
  check.warning = string_text(IDS_SUM_NO_SPACE, space.drive.c_str(), megabytes(need, true).c_str(),
                              megabytes(space.free, false).c_str());
}

// The download goes to the cache's drive, the install to the root's; one
// drive holding both needs room for both. A local install fetches nothing.
SpaceCheck check_space(const Plan& plan) {
  SpaceCheck check;
  const bool fetches = source != SOURCE_LOCALDIR;
  DriveSpace cache = drive_space(local_dir);
  if (fetches)
    check.text = string_text(IDS_SUM_DOWNLOAD_SIZE, megabytes(plan.download_bytes, true).c_str());
  if (!plan.download_only) {
    DriveSpace root = drive_space(get_root_dir());
    if (!check.text.empty())
      check.text += "\r\n";
    check.text += string_text(IDS_SUM_ROOT_SPACE, megabytes(plan.install_bytes, true).c_str(),
                              drive_name(root).c_str(), free_text(root).c_str());
    if (!fetches) {
      require(check, root, plan.install_bytes);
      return check;
    }
    if (root.known && cache.known && root.drive == cache.drive) {
      require(check, root, plan.install_bytes + plan.download_bytes);
      return check;
    }
    require(check, root, plan.install_bytes);
  }
  check.text += "\r\n" + string_text(IDS_SUM_CACHE_SPACE, drive_name(cache).c_str(),
                                     free_text(cache).c_str());
  require(check, cache, plan.download_bytes);
  return check;
}

} // namespace

std::string plan_list_text(const Plan& plan) {
  std::string text;
  for (const Section& section : sections) {
    std::string lines;
    int count = 0;
    for (const PlanEntry& e : plan.entries)
      if (e.action == section.action) {
        lines += "\r\n" + entry_line(e);
        ++count;
      }
    if (!count)
      continue;
    if (!text.empty())
      text += "\r\n";
    text += string_text(section.heading, count) + lines;
  }
  return text.empty() ? load_string(IDS_SUM_NOTHING) : text;
}

bool SummaryPage::create() {
  return create_page(IDD_SUMMARY);
}

void SummaryPage::on_activate() {
  // The plan the steps then make and log again, from the same choice.
  const Plan plan = make_plan(source == SOURCE_DOWNLOAD);
  set_dlg_text(handle(), IDC_SUMMARY_LIST, plan_list_text(plan));
  SpaceCheck space = check_space(plan);
  set_dlg_text(handle(), IDC_SUMMARY_SPACE, space.text);
  set_dlg_text(handle(), IDC_SUMMARY_WARNING, space.warning);
  fits_ = space.warning.empty();
  sheet()->set_buttons(fits_ ? WIZ_BACK | WIZ_NEXT : WIZ_BACK);
}

int SummaryPage::start_work() {
  progress_page.activate_task = download_or_install_task(source);
  return IDD_PROGRESS;
}

int SummaryPage::on_next() {
  if (!fits_)
    return -1;
  return start_work();
}

int SummaryPage::on_back() {
  return express_mode ? IDD_EXPRESS : IDD_CHOOSE;
}

int SummaryPage::on_unattended() {
  return start_work();
}
