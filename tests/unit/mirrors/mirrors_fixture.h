// Shared fixture of the mirror tests: empty site lists and flags, a private
// working directory with a private mount table whose root exists, and the
// run state restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "net/site.h"
#include "startup/options.h"
#include "startup/state.h"
#include "streams/fixtures.h"
#include "streams/mount.h"

class MirrorTest : public ::testing::Test {
protected:
  // The current directory and `local_dir` are saved before they are changed, so that TearDown can
  // put them back. CreateDirectoryA makes one level at a time, so root, etc and setup are created
  // in turn. `local_dir` is only named here, not created.
  void SetUp() override {
    clear_sites();
    GetCurrentDirectoryA(sizeof saved_cwd, saved_cwd);
    saved_local_dir = local_dir;
    CreateDirectoryA(cwd.c_str(), nullptr);
    SetCurrentDirectoryA(cwd.c_str());
    local_dir = work / "cache";
    CreateDirectoryA(root.c_str(), nullptr);
    CreateDirectoryA((root + "\\etc").c_str(), nullptr);
    CreateDirectoryA((root + "\\etc\\setup").c_str(), nullptr);
    add_mount("/", root, false, false);
  }
  void TearDown() override {
    // Has to happen before `work` is destroyed: Windows does not remove a directory that is a
    // process's current one.
    SetCurrentDirectoryA(saved_cwd);
    local_dir = saved_local_dir;
    SiteOption.reset();
    unattended_mode = false;
    clear_sites();
  }
  // Used before and after each test, since these lists and flags are globals.
  static void clear_sites() {
    all_sites.clear();
    cached_sites.clear();
    dropped_sites.clear();
    selected_sites.clear();
    dropped_text.clear();
    mirror_list_loaded = cache_loaded = write_cache = false;
  }
  std::string in_root(const std::string& name) { return root + "\\etc\\setup\\" + name; }

  static std::vector<std::string> urls(const SiteList& list) {
    std::vector<std::string> result;
    for (const MirrorSite& site : list)
      result.push_back(site.url);
    return result;
  }

  // Must stay above `cwd` and `root`, whose initializers use it.
  fixtures::TempDir work;
  fixtures::PrivateMounts mounts;
  std::string cwd = work / "cwd";
  std::string root = work / "root";

private:
  char saved_cwd[MAX_PATH];
  std::string saved_local_dir;
};
