// The chooser's search: which packages' names hold a text, ignoring letter
// case (code page 1251). The names are folded once per change of the
// database; a text that holds the previous one narrows the previous matches
// instead of scanning every name again, as typing one more letter does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PackageRecord;

class PickFilter {
public:
  // Takes a new search text; an empty one matches every package.
  void set_text(const std::string& text);
  const std::string& text() const { return text_; }
  bool active() const { return !folded_text_.empty(); }
  // Indexes into PackageDatabase::packages of the matching packages, in
  // that order. Valid while active().
  const std::vector<uint32_t>& matches();
  // How many names were compared by the last set_text or matches (for the
  // tests and the benchmark: narrowing compares only the previous matches).
  size_t last_compared() const { return compared_; }

private:
  bool index_current() const;
  void build_index();
  void scan_all();
  void narrow();

  std::string text_;
  std::string folded_text_;
  std::string matched_text_;       // the folded text `matches_` is for
  std::vector<std::string> names_; // folded names, by database index
  std::vector<uint32_t> matches_;
  unsigned generation_ = 0;
  size_t indexed_count_ = 0;
  bool indexed_ = false;
  bool matches_valid_ = false;
  size_t compared_ = 0;
};
