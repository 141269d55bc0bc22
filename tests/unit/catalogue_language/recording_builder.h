// Test doubles for the catalogue parser: a builder that records every event
// with its arguments, and an input stream over a text.
#pragma once

#include "catalogue/ini_builder.h"
#include "catalogue/ini_feedback.h"
#include "streams/io_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// A call is stored as the event's name, followed by its arguments in parentheses when it has any.
// A parser that reports begin_depends, add_and_clause and add_alternative("foo") leaves
// "begin_depends", "add_and_clause" and "add_alternative(foo)" in the list, so comparing the whole
// list checks order and repetition as well as content.
class RecordingBuilder : public IniDBBuilder {
public:
  std::vector<std::string> events;

  void set_timestamp(const std::string& t) override { add("set_timestamp", t); }
  void set_setup_version(const std::string& t) override { add("set_setup_version", t); }
  void begin_package(const std::string& n) override { add("begin_package", n); }
  void set_version(const std::string& t) override { add("set_version", t); }
  void set_sdesc(const std::string& t) override { add("set_sdesc", t); }
  void set_ldesc(const std::string& t) override { add("set_ldesc", t); }
  void set_install(const std::string& p) override { add("set_install", p); }
  // Two arguments share one pair of parentheses, joined by a bare comma: "a.tar" and "12" are
  // recorded as "set_source(a.tar,12)".
  void set_source(const std::string& p, const std::string& s) override {
    add("set_source", p + "," + s);
  }
  void add_source_file(const unsigned char d[16], const std::string& s,
                       const std::string& n) override {
    add("add_source_file", hex(d) + "," + s + "," + n);
  }
  void set_trust(int level) override { add("set_trust", std::to_string(level)); }
  void add_category(const std::string& n) override { add("add_category", n); }
  void begin_depends() override { add("begin_depends"); }
  void begin_predepends() override { add("begin_predepends"); }
  void set_priority(const std::string& t) override { add("set_priority", t); }
  void set_installed_size(const std::string& t) override { add("set_installed_size", t); }
  void set_maintainer(const std::string& t) override { add("set_maintainer", t); }
  void set_architecture(const std::string& t) override { add("set_architecture", t); }
  void set_install_size(const std::string& t) override { add("set_install_size", t); }
  void set_install_md5(const unsigned char d[16]) override { add("set_install_md5", hex(d)); }
  void set_source_md5(const unsigned char d[16]) override { add("set_source_md5", hex(d)); }
  void begin_recommends() override { add("begin_recommends"); }
  void begin_suggests() override { add("begin_suggests"); }
  void begin_replaces() override { add("begin_replaces"); }
  void begin_conflicts() override { add("begin_conflicts"); }
  void begin_provides() override { add("begin_provides"); }
  void begin_build_depends() override { add("begin_build_depends"); }
  void begin_binaries() override { add("begin_binaries"); }
  void add_description_line(const std::string& t) override { add("add_description_line", t); }
  void set_source_package(const std::string& n) override { add("set_source_package", n); }
  void set_source_package_version(const std::string& t) override {
    add("set_source_package_version", t);
  }
  void add_and_clause() override { add("add_and_clause"); }
  void add_alternative(const std::string& n) override { add("add_alternative", n); }
  // The operator is recorded as its number in the enum, so reordering version_operator changes the
  // strings that tests have to expect.
  void set_operator(version_operator op) override { add("set_operator", std::to_string(op)); }
  void set_operator_version(const std::string& t) override { add("set_operator_version", t); }
  // An array parameter is only a pointer and carries no length. The 32 has to be passed on, since
  // the default of hex would record just the first half of the digest.
  void set_install_sha256(const unsigned char d[32]) override {
    add("set_install_sha256", hex(d, 32));
  }
  void set_source_sha256(const unsigned char d[32]) override {
    add("set_source_sha256", hex(d, 32));
  }

private:
  void add(const char* event) { events.push_back(event); }
  // Parentheses are written even around empty text, so set_version("") is recorded as
  // "set_version()" and stays distinct from an event that takes no argument.
  void add(const char* event, const std::string& args) {
    events.push_back(std::string(event) + "(" + args + ")");
  }
  static std::string hex(const unsigned char* d, int size = 16) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < size; ++i) {
      // The high four bits come first, as digests are usually written: 0xa7 gives "a7". The bytes
      // are unsigned, so both indexes stay within 0 to 15.
      out += digits[d[i] >> 4];
      out += digits[d[i] & 15];
    }
    return out;
  }
};

// Reads a text; each read delivers at most `chunk` bytes, and every
// requested size is kept so tests can check how the lexer reads.
class TextStream : public io_stream {
public:
  // A small chunk forces tokens to straddle reads. It must not be 0, because a read would then
  // return 0 with text still left, which looks like the end.
  explicit TextStream(std::string text, size_t chunk = 1 << 20)
      : text_(std::move(text)), chunk_(chunk) {}

  std::vector<size_t> requests;
  // Includes the read that first reports the end, so 1 means that the reader stopped as soon as it
  // was told.
  int reads_after_end = 0;

  ssize_t read(void* buffer, size_t len) override {
    requests.push_back(len);
    // With this check first, the subtraction below cannot wrap around, and an empty text reports
    // its end on the first read.
    if (pos_ >= text_.size()) {
      ++reads_after_end;
      return 0;
    }
    // With 10 bytes of text, a chunk of 4 and requests for 8, successive reads return 4, 4, 2 and
    // then 0.
    size_t n = std::min({len, chunk_, text_.size() - pos_});
    std::memcpy(buffer, text_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  // This is the length of the whole text, not of what is left to read.
  uint32_t get_size() override { return static_cast<uint32_t>(text_.size()); }
  long tell() override { return static_cast<long>(pos_); }
  int set_mod_time(uint32_t) override { return 1; }
  uint32_t get_mod_time() override { return 0; }
  ssize_t write(const void*, size_t) override { return -1; }
  ssize_t peek(void*, size_t) override { return -1; }
  int seek(long, int) override { return -1; }
  int error() override { return 0; }

private:
  std::string text_;
  size_t chunk_;
  size_t pos_ = 0;
};

// Records every progress report.
class RecordingFeedback : public IniParseFeedback {
public:
  std::vector<std::pair<unsigned long, unsigned long>> reports;
  void progress(unsigned long position, unsigned long total) override {
    reports.emplace_back(position, total);
  }
};
