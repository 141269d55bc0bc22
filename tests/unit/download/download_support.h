// Shared helpers of the download tests: a local package directory of its
// own per test and archive records pointing into it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "catalogue/package_version.h"
#include "startup/log.h"
#include "startup/state.h"
#include "support/temp_dir.h"

#include <fstream>
#include <string>
#include <vector>

// Writes `bytes` to `native_path`, creating the missing parent directories.
inline void put_file(const std::string& native_path, const std::string& bytes) {
  for (size_t i = 3; i < native_path.size(); ++i)
    if (native_path[i] == '\\' || native_path[i] == '/')
      CreateDirectoryA(native_path.substr(0, i).c_str(), nullptr);
  write_file(native_path, bytes);
}

inline packagesource make_archive(const std::string& canonical, uint64_t size,
                                  const std::vector<std::string>& sites) {
  packagesource archive;
  archive.set_canonical(canonical);
  archive.size = size;
  archive.sites = sites;
  return archive;
}

inline size_t log_mark() {
  return dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries().size();
}

// Whether a log entry closed after `mark` ends with `tail`.
inline bool logged_since(size_t mark, const std::string& tail) {
  const auto& entries = dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries();
  for (size_t i = mark; i < entries.size(); ++i) {
    const std::string& text = entries[i].text;
    if (text.size() >= tail.size() &&
        text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  }
  return false;
}

// Each test gets <tmp>/cache as the local package directory.
class CacheTest : public ::testing::Test {
protected:
  explicit CacheTest(const std::string& tag = "download_cache") : tmp_(tag) {}
  void SetUp() override {
    saved_local_dir_ = local_dir;
    local_dir = tmp_.file("cache");
    CreateDirectoryA(local_dir.c_str(), nullptr);
  }
  void TearDown() override { local_dir = saved_local_dir_; }

  std::string in_cache(const std::string& relative) const { return local_dir + "\\" + relative; }

  TempDir tmp_;
  std::string saved_local_dir_;
};
