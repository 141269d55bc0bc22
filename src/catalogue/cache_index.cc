#include "catalogue/cache_index.h"

#include <windows.h>

#include <algorithm>

#include "streams/path_parts.h"
#include "streams/url_escape.h"

namespace {

// Paths from this length on are left to the file system: the ANSI calls
// refuse paths near MAX_PATH, and this keeps clear of the exact limit.
const size_t long_path = MAX_PATH - 12;
// No device name has a longer stem (CONOUT$).
const size_t device_stem_limit = 7;

bool printable_ascii(char c) {
  return c >= 0x20 && c <= 0x7e;
}

char folded(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Printable ASCII but for the blank, '~' (short names) and what cannot be
// in a name.
bool plain_char(char c) {
  switch (c) {
  case ' ':
  case '~':
  case '"':
  case '*':
  case ':':
  case '<':
  case '>':
  case '?':
  case '|':
    return false;
  default:
    return printable_ascii(c);
  }
}

// A part the file system matches by its letters alone, ASCII case ignored:
// Windows drops trailing dots and blanks, '~' reaches short names, and the
// rest cannot be a name or is matched beyond ASCII case.
bool plain_part(const char* part, size_t length) {
  if (length == 0 || part[length - 1] == '.')
    return false;
  size_t stem = length; // up to the first '.'
  for (size_t i = 0; i < length; ++i) {
    if (!plain_char(part[i]))
      return false;
    if (part[i] == '.' && stem == length)
      stem = i;
  }
  return stem > device_stem_limit || !is_device_name(std::string(part, length));
}

// A name from a listing that cannot match a plain part in another way than
// ASCII case. That takes in a '?', which stands for a character the code
// page lacks (the walk does not best-fit it to ASCII): such a name matches no
// part that could be asked for, as no plain part holds a '?'.
bool plain_name(const char* name) {
  for (; *name; ++name)
    if (!printable_ascii(*name))
      return false;
  return true;
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Where the part of `path` that starts at `start` ends. (A loop of our own:
// find_first_of asks the C library's memchr once per character.)
size_t part_end(const std::string& path, size_t start) {
  size_t end = start;
  while (end < path.size() && !is_separator(path[end]))
    ++end;
  return end;
}

} // namespace

CacheIndex::CacheIndex(const std::string& base) : base_(base) {}

CacheIndex::~CacheIndex() = default;

const std::string& CacheIndex::site_directory(const std::string& site) {
  auto known = site_directories_.find(site);
  if (known == site_directories_.end())
    known = site_directories_.emplace(site, url_escape(site) + "/").first;
  return known->second;
}

CacheIndex::Entry& CacheIndex::Listing::add(const WIN32_FIND_DATAA& found) {
  plain_names = plain_names && plain_name(found.cFileName);
  bool directory = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  uint64_t size = directory ? 0 : uint64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
  std::string key(found.cFileName);
  for (char& c : key)
    c = folded(c);
  std::vector<Entry>& entries = by_folded_name[key];
  entries.push_back({found.cFileName, directory, size, nullptr});
  return entries.back();
}

// Takes one directory's entries into a listing, without walking further.
struct CacheIndex::OneListing : FindVisitor {
  explicit OneListing(Listing& into) : listing(into) {}
  void visit_file(const std::string&, const WIN32_FIND_DATAA& entry) override {
    listing.add(entry);
  }
  void visit_directory(const std::string&, const WIN32_FIND_DATAA& entry) override {
    listing.add(entry);
  }
  void end_directory(const std::string&, bool whole) override { listing.listed = whole; }

  Listing& listing;
};

CacheIndex::Listing& CacheIndex::list(std::unique_ptr<Listing>& slot, const std::string& path) {
  slot.reset(new Listing(path));
  Listing& listing = *slot;
  ++listings_taken_;
  if (path.size() + 2 >= long_path)
    return listing;
  OneListing taker(listing);
  DirWalker(path).accept(taker);
  return listing;
}

// The entry the file system takes for `part`: the name as written first,
// else the one name equal but for ASCII case.
CacheIndex::Answer CacheIndex::resolve(Listing& listing, const char* part, size_t length,
                                       Entry*& entry) {
  if (!listing.listed)
    return Answer::unsure;
  key_.assign(part, length);
  for (char& c : key_)
    c = folded(c);
  auto names = listing.by_folded_name.find(key_);
  if (names != listing.by_folded_name.end())
    for (Entry& candidate : names->second)
      if (candidate.name.compare(0, std::string::npos, part, length) == 0) {
        entry = &candidate;
        return Answer::found;
      }
  if (!listing.plain_names)
    return Answer::unsure;
  if (names == listing.by_folded_name.end())
    return Answer::missing;
  if (names->second.size() > 1)
    return Answer::unsure;
  entry = &names->second.front();
  return Answer::found;
}

CacheIndex::Answer CacheIndex::look(const std::string& relative, uint64_t& size) {
  if (base_.size() + 1 + relative.size() >= long_path)
    return Answer::unsure;
  for (size_t start = 0, end; start <= relative.size(); start = end + 1) {
    end = part_end(relative, start);
    if (!plain_part(relative.data() + start, end - start))
      return Answer::unsure;
  }
  Listing* directory = root_ ? root_.get() : &list(root_, base_);
  for (size_t start = 0, end;; start = end + 1) {
    end = part_end(relative, start);
    Entry* entry = nullptr;
    Answer answer = resolve(*directory, relative.data() + start, end - start, entry);
    if (answer != Answer::found)
      return answer;
    if (end == relative.size()) {
      size = entry->size;
      return Answer::found;
    }
    if (!entry->directory)
      return Answer::missing; // a file where a directory would be
    directory = entry->children ? entry->children.get()
                                : &list(entry->children, directory->path + "/" + entry->name);
  }
}

CacheIndexFeed::CacheIndexFeed(CacheIndex& index, FindVisitor& inner) : inner_(inner) {
  index.root_.reset(new CacheIndex::Listing(index.base_));
  // The walk's path of the base: DirWalker ends it with a separator.
  std::string walked = index.base_;
  if (walked.empty() || !is_separator(walked.back()))
    walked += '/';
  listings_[walked] = index.root_.get();
}

CacheIndex::Listing* CacheIndexFeed::listing_of(const std::string& directory) {
  auto known = listings_.find(directory);
  return known == listings_.end() ? nullptr : known->second;
}

void CacheIndexFeed::visit_file(const std::string& directory, const WIN32_FIND_DATAA& entry) {
  if (CacheIndex::Listing* listing = listing_of(directory))
    listing->add(entry);
  inner_.visit_file(directory, entry);
}

void CacheIndexFeed::visit_directory(const std::string& directory, const WIN32_FIND_DATAA& entry) {
  if (CacheIndex::Listing* listing = listing_of(directory)) {
    CacheIndex::Entry& added = listing->add(entry);
    added.children.reset(new CacheIndex::Listing(listing->path + "/" + entry.cFileName));
    // The path DirWalker gives the subdirectory's entries.
    listings_[directory + entry.cFileName + "/"] = added.children.get();
  }
  FindVisitor::visit_directory(directory, entry);
}

void CacheIndexFeed::end_directory(const std::string& directory, bool whole) {
  if (CacheIndex::Listing* listing = listing_of(directory))
    listing->listed = whole;
  inner_.end_directory(directory, whole);
}
