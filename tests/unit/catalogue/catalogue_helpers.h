// Shared helpers of the catalogue and selection tests: a clean package
// database per test, and catalogues parsed through the real parser into
// the real builder.
#pragma once

#include <gtest/gtest.h>

#include "catalogue/frxpackage.h"
#include "catalogue/ini_feedback.h"
#include "catalogue/ini_parse.h"
#include "catalogue/package_builder.h"
#include "catalogue/package_db.h"
#include "startup/log.h"
#include "startup/state.h"
#include "streams/io_stream_memory.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct RecordingFeedback : IniParseFeedback {
  std::vector<std::string> warnings;
  void warning(const std::string& text) override { warnings.push_back(text); }
};

// One catalogue run: one builder for all catalogues parsed, destroyed
// (sorting the package list) by finish().
class CatalogueRun {
public:
  CatalogueRun() : builder_(new IniDBBuilderPackage(feedback)) {}
  ~CatalogueRun() { finish(); }

  // Parses `text` as the catalogue of `site`; returns the parser's result.
  int parse(const std::string& text, const std::string& site = "http://site/") {
    io_stream_memory stream;
    stream.write(text.data(), text.size());
    stream.seek(0, 0);
    builder_->catalogue_site = site;
    catalogue_name = site + "setup.ini";
    init_catalogue_parse(&stream, builder_.get(), &feedback);
    int result = parse_catalogue();
    EXPECT_EQ(0, parse_error_count) << parse_error_text;
    return result;
  }
  IniDBBuilderPackage& builder() { return *builder_; }
  void finish() { builder_.reset(); }

  RecordingFeedback feedback;

private:
  std::unique_ptr<IniDBBuilderPackage> builder_;
};

// Every test starts from an empty database whose installed-package
// database counts as read (tests that read one reset the flag).
class DatabaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    source = SOURCE_NETINST;
    test_mode = false;
  }
  void TearDown() override {
    PackageDatabase::clear_all();
    source = 0;
  }

  // Builds the database from catalogues, each parsed as one site's.
  static void build(const std::vector<std::string>& catalogues) {
    CatalogueRun run;
    int n = 0;
    for (const std::string& text : catalogues)
      EXPECT_EQ(0, run.parse(text, "http://site" + std::to_string(++n) + "/"));
  }
  // A package as the installed-package database leaves it: the version
  // installed and chosen. Call before build() so catalogues merge into it.
  static PackageRecord& installed(const std::string& name, const std::string& version) {
    PackageDatabase db;
    PackageRecord* record = db.find_binary(DependencySpec(name));
    if (!record)
      record = db.add_package(new PackageRecord(name));
    VersionRef v(new frxpackage(name, name + "-" + version + ".tar.bz2", version, 1, 0));
    record->add_version(v);
    record->set_installed(v);
    record->chosen = record->installed;
    return *record;
  }
  static PackageRecord& package(const std::string& name) {
    PackageRecord* record = PackageDatabase().find_by_name(name);
    if (!record)
      throw std::runtime_error("no package " + name);
    return *record;
  }
  static VersionRef version_of(const std::string& name, const std::string& text) {
    for (const VersionRef& v : package(name).versions)
      if (v->version_text() == text)
        return v;
    throw std::runtime_error("no version " + name + " " + text);
  }
  // Closed log entries written after `mark` (see log_mark()).
  static std::vector<std::string> log_since(size_t mark) {
    const auto& entries = dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries();
    std::vector<std::string> texts;
    for (size_t i = mark; i < entries.size(); ++i)
      texts.push_back(entries[i].text);
    return texts;
  }
  static size_t log_mark() {
    return dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries().size();
  }
};

// True when some text of `lines` ends with `tail` (normal entries carry a time stamp).
inline bool has_line(const std::vector<std::string>& lines, const std::string& tail) {
  for (const std::string& line : lines)
    if (line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  return false;
}

inline VersionRef make_version(const std::string& name, const std::string& text) {
  VersionRef v(new frxpackage(name, 0));
  v->set_version_text(text);
  return v;
}

// A catalogue of `count` packages p00000..., listed in reverse name order,
// each with current, previous and test versions, a source archive and a
// requires line naming the next two packages (long requirement chains).
inline std::string large_catalogue(int count) {
  std::string text = "setup-timestamp: 1000\nsetup-version: 2.579\n\n";
  text.reserve(static_cast<size_t>(count) * 420);
  char name[16], next1[16], next2[16];
  for (int i = count - 1; i >= 0; --i) {
    snprintf(name, sizeof name, "p%05d", i);
    snprintf(next1, sizeof next1, "p%05d", i + 1);
    snprintf(next2, sizeof next2, "p%05d", i + 2);
    std::string n = name;
    text +=
        "@ " + n + "\nsdesc: \"Package " + n + "\"\ncategory: Cat" + std::to_string(i % 50) + "\n";
    if (i + 2 < count)
      text += std::string("requires: ") + next1 + " " + next2 + "\n";
    text += "version: 2.0-1\ninstall: rel/" + n + "/" + n +
            "-2.0-1.tar.bz2 1234 0123456789abcdef0123456789abcdef\n"
            "source: rel/" +
            n + "/" + n + "-2.0-1-src.tar.bz2 4321\n[prev]\nversion: 1.0-1\ninstall: rel/" + n +
            "/" + n + "-1.0-1.tar.bz2 1000\n[test]\nversion: 3.0-1\ninstall: rel/" + n + "/" + n +
            "-3.0-1.tar.bz2 1500\n\n";
  }
  return text;
}

// Milliseconds taken by `work`.
template <typename Work> double time_ms(Work work) {
  auto start = std::chrono::steady_clock::now();
  work();
  std::chrono::duration<double, std::milli> taken = std::chrono::steady_clock::now() - start;
  return taken.count();
}
