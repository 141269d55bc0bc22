// Listings of the local package directory, so that a pass over every
// archive of a catalogue costs a file-system call per directory instead of
// several per archive (under Wine a missing file costs a read of its whole
// parent directory). The listings come from a walk of the directory that
// is made anyway (CacheIndexFeed), or are taken one directory at a time as
// look-ups reach it.
//
// The listings are a snapshot: a file put into the cache after its
// directory was listed is not seen. Use one index for one pass and drop it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "streams/dirwalk.h"

class CacheIndex {
public:
  enum class Answer { found, missing, unsure };

  // `base`: the directory the relative paths are below, as it is joined to
  // them ("base/relative").
  explicit CacheIndex(const std::string& base);
  ~CacheIndex();
  CacheIndex(const CacheIndex&) = delete;
  CacheIndex& operator=(const CacheIndex&) = delete;

  // Whether a file or directory lies at `relative` ('/' or '\' between its
  // parts), matched as the file system matches names; `size` is then that
  // of the file, 0 for a directory (which cannot be opened as a file).
  // Unsure wherever only the file system can tell: a part with a blank, a
  // trailing dot, a '~' (short names), a character outside printable ASCII
  // or a device name; a directory whose listing failed or whose names match
  // in other ways than ASCII letter case (names outside printable ASCII,
  // several names that differ only in case); a long path. A name the code
  // page cannot hold ('?' in the listing) is no file at any such path.
  Answer look(const std::string& relative, uint64_t& size);

  // Directories the index has listed itself.
  size_t listings_taken() const { return listings_taken_; }

  // The directory of `site`'s copies below the base: the site escaped, then
  // '/'. Escaped once per site for the whole pass.
  const std::string& site_directory(const std::string& site);
  // A buffer for the caller to build relative paths in, kept from one
  // look-up to the next so that a pass over a catalogue does not allocate
  // one for each archive.
  std::string& path_buffer() { return path_buffer_; }

private:
  friend class CacheIndexFeed;
  struct Listing;
  struct OneListing;
  struct Entry {
    std::string name;
    bool directory;
    uint64_t size;
    std::unique_ptr<Listing> children; // of a directory, once listed
  };
  struct Listing {
    explicit Listing(const std::string& where) : path(where) {}
    Entry& add(const WIN32_FIND_DATAA& found);

    std::string path;
    bool listed = false;     // the listing ran to its end
    bool plain_names = true; // every name printable ASCII
    std::unordered_map<std::string, std::vector<Entry>> by_folded_name;
  };

  // Lists the directory at `path` into a new listing in `slot`.
  Listing& list(std::unique_ptr<Listing>& slot, const std::string& path);
  Answer resolve(Listing& listing, const char* part, size_t length, Entry*& entry);

  const std::string base_;
  std::unique_ptr<Listing> root_; // of the base
  size_t listings_taken_ = 0;
  std::string key_; // the part being looked up, folded
  std::unordered_map<std::string, std::string> site_directories_;
  std::string path_buffer_;
};

// Walks the index's base for `inner` and keeps every listing on the way in
// the index: `inner` sees each file, and the feed walks into every
// directory (inner's visit_directory is not asked).
//   CacheIndexFeed feed(index, visitor);
//   DirWalker(base).accept(feed);
class CacheIndexFeed : public FindVisitor {
public:
  CacheIndexFeed(CacheIndex& index, FindVisitor& inner);
  void visit_file(const std::string& directory, const WIN32_FIND_DATAA& entry) override;
  void visit_directory(const std::string& directory, const WIN32_FIND_DATAA& entry) override;
  void end_directory(const std::string& directory, bool whole) override;

private:
  // The listing that takes the entries of `directory`, or nullptr.
  CacheIndex::Listing* listing_of(const std::string& directory);

  FindVisitor& inner_;
  // By the path the walk gives: the base's, then each subdirectory's.
  std::unordered_map<std::string, CacheIndex::Listing*> listings_;
};
