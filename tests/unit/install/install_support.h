// Shared fixture of the install tests: a private mount table, a fresh
// installation root (with a space in its name), the package database built
// from the catalogue that make_archives.sh wrote, and helpers that look at
// the root.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalogue/catalogue_helpers.h"
#include "startup/options.h"
#include "startup/state.h"
#include "streams/compress.h"
#include "streams/fixtures.h"
#include "streams/io_stream.h"
#include "streams/mount.h"
#include "support/recording_feedback.h"

// Native path of the fixture directory tests/install, next to the test binary.
inline const std::string& fixture_dir() {
  static const std::string dir = [] {
    char full[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, full, sizeof full);
    std::string path(full, length);
    return path.substr(0, path.find_last_of("\\/")) + "\\install";
  }();
  return dir;
}

inline std::string environment(const char* name) {
  char value[32768];
  DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length && length < sizeof value ? std::string(value, length) : std::string();
}

// Text of a gzip file (a file list).
inline std::string gunzip_file(const std::string& native) {
  io_stream* raw = io_stream::open("file://" + native, "rb");
  if (!raw)
    return "<missing>";
  std::unique_ptr<io_stream> in(compress::decompress(raw));
  if (!in) {
    delete raw;
    return "<not compressed>";
  }
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = in->read(buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(count));
  return text;
}

class InstallTest : public DatabaseTest {
protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    fixture_dir();
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    saved_cwd_ = cwd;
    saved_path_ = environment("PATH");
    root_ = temp_.path() + "\\root dir";
    CreateDirectoryA(root_.c_str(), nullptr);
    load_mounts();
    set_root_dir(root_);
    CreateDirectoryA(at("etc").c_str(), nullptr);
    CreateDirectoryA(at("etc\\setup").c_str(), nullptr);
    unattended_mode = true;
    exit_msg = 0;
  }
  void TearDown() override {
    SetCurrentDirectoryA(saved_cwd_.c_str());
    SetEnvironmentVariableA("PATH", saved_path_.c_str());
    unattended_mode = false;
    exit_msg = 0;
    NoReplaceOnRebootOption.reset();
    DatabaseTest::TearDown();
  }

  // Native path of a file below the root ("\" separators).
  std::string at(const std::string& relative) const { return root_ + "\\" + relative; }
  const std::string& root() const { return root_; }
  std::string fixture(const std::string& relative) const { return fixture_dir() + "\\" + relative; }

  // The catalogue of the fixtures, every archive cached in tests/install.
  void load_catalogue() {
    PackageDatabase db;
    build({fixtures::read_file(fixture("setup.ini"))});
    for (auto* list : {&PackageDatabase::packages, &PackageDatabase::source_packages})
      for (PackageRecord* record : *list)
        for (const VersionRef& version : record->versions)
          for (packagesource& archive : version->archives)
            archive.set_cached("file://" + fixture_dir() + "/" + archive.canonical());
  }
  // A later run over the same root: installed.db is read again.
  void next_run() {
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = false;
    load_catalogue();
  }
  static void choose(const std::string& name, const std::string& version) {
    VersionRef v = version_of(name, version);
    package(name).chosen = v;
    v->set_picked(true);
  }
  // The member list of a fixture archive, as its file list must hold it.
  std::string member_list(const std::string& archive) const {
    return fixtures::read_file(fixture("rel\\" + archive + ".lst"));
  }

  RecordingRun run;

private:
  fixtures::PrivateMounts mounts_;
  fixtures::TempDir temp_;
  std::string root_, saved_cwd_, saved_path_;
};
