#include "selection/pick_filter.h"

#include "catalogue/package_db.h"

namespace {

// The capitals of code page 1251 outside A-Z and А-Я, each before its small
// letter (Ђ ђ, Ѓ ѓ, Љ љ, ... Ѕ ѕ).
const unsigned char capital_pairs[][2] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
    {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
    {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
};

struct FoldTable {
  char to[256];
  FoldTable() {
    for (int i = 0; i < 256; ++i) {
      unsigned char c = static_cast<unsigned char>(i);
      if (c >= 'A' && c <= 'Z')
        c = static_cast<unsigned char>(c + ('a' - 'A'));
      else if (c >= 0xC0 && c <= 0xDF)
        c = static_cast<unsigned char>(c + 0x20);
      for (const auto& pair : capital_pairs)
        if (c == pair[0])
          c = pair[1];
      to[i] = static_cast<char>(c);
    }
  }
};

const FoldTable fold_table;

} // namespace

char fold_cp1251(char c) {
  return fold_table.to[static_cast<unsigned char>(c)];
}

std::string fold_cp1251(const std::string& text) {
  std::string folded(text);
  for (char& c : folded)
    c = fold_cp1251(c);
  return folded;
}

void PickFilter::set_text(const std::string& text) {
  text_ = text;
  folded_text_ = fold_cp1251(text);
  compared_ = 0;
  if (active())
    matches();
}

bool PickFilter::index_current() const {
  return indexed_ && generation_ == PackageDatabase::generation() &&
         indexed_count_ == PackageDatabase::packages.size();
}

void PickFilter::build_index() {
  const auto& packages = PackageDatabase::packages;
  names_.clear();
  names_.reserve(packages.size());
  for (const PackageRecord* pkg : packages)
    names_.push_back(fold_cp1251(pkg->name));
  generation_ = PackageDatabase::generation();
  indexed_count_ = packages.size();
  indexed_ = true;
  matches_valid_ = false;
}

void PickFilter::scan_all() {
  matches_.clear();
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i].find(folded_text_) != std::string::npos)
      matches_.push_back(static_cast<uint32_t>(i));
  compared_ += names_.size();
}

// What holds the new text also holds the old one it contains.
void PickFilter::narrow() {
  size_t kept = 0;
  for (uint32_t index : matches_)
    if (names_[index].find(folded_text_) != std::string::npos)
      matches_[kept++] = index;
  compared_ += matches_.size();
  matches_.resize(kept);
}

const std::vector<uint32_t>& PickFilter::matches() {
  if (!index_current())
    build_index();
  if (!matches_valid_ || folded_text_.find(matched_text_) == std::string::npos)
    scan_all();
  else if (folded_text_ != matched_text_)
    narrow();
  matched_text_ = folded_text_;
  matches_valid_ = true;
  return matches_;
}
