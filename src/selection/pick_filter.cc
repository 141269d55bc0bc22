#include "selection/pick_filter.h"

#include "catalogue/package_db.h"
#include "startup/text.h"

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
