// The local package cache: where a package archive lies under the local
// package directory, and whether the copy found there is whole.
#pragma once

#include <cstdint>
#include <string>

#include "startup/exception.h"

class CacheIndex;
class packagesource;

// A copy in the cache of another size than the catalogue's (code 1): where
// it lies and its size.
class CorruptCopy : public Exception {
public:
  CorruptCopy(const std::string& copy_url, uint64_t copy_size)
      : Exception(EXCEPTION_WHERE, "Package validation failure for " + copy_url,
                  APPERR_CORRUPT_PACKAGE),
        url(copy_url), size(copy_size) {}
  std::string url;
  uint64_t size;
};

// The site whose directory of the cache holds the copy of the archive at
// `url`, or empty for a copy directly in the local directory.
std::string site_of_copy(const packagesource& archive, const std::string& url);
// A file:// URL of the cache as the native path a user finds it by.
std::string native_path_of(const std::string& url);

// What keeps an archive path from a catalogue from being used below the
// directory it is joined to, for the line that refuses it ("its path leaves
// the local package directory": empty, absolute, a drive letter or ".."; "its
// path part con names a device"), or the empty string when nothing does.
std::string canonical_refusal(const std::string& canonical);
inline bool canonical_is_safe(const std::string& canonical) {
  return canonical_refusal(canonical).empty();
}

// Whether the file at `url` has the archive's size; logs the mismatch.
bool cached_size_ok(const std::string& url, const packagesource& archive);
// The same for the copy at `url` whose size is known to be `actual`.
bool cached_size_ok(const std::string& url, uint64_t actual, const packagesource& archive);

// Looks for the archive directly under the local directory, then in each of
// its sites' directories, and records the first copy found as its `cached`
// location. Throws CorruptCopy* (code 1) when that copy has the wrong size.
// An archive whose path would leave the local directory is never found.
// With an `index` (one pass over a catalogue), the file system is asked
// only where the index cannot tell.
bool find_in_cache(packagesource& archive, CacheIndex* index = nullptr);
