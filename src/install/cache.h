// The local package cache: where a package archive lies under the local
// package directory, and whether the copy found there is whole.
#pragma once

#include <string>

class packagesource;

// Whether an archive path from a catalogue stays inside the directory it is
// joined to: not empty, not absolute, no drive letter and no "..".
bool canonical_is_safe(const std::string& canonical);

// Whether the file at `url` has the archive's size; logs the mismatch.
bool cached_size_ok(const std::string& url, const packagesource& archive);

// Looks for the archive directly under the local directory, then in each of
// its sites' directories, and records the first copy found as its `cached`
// location. Throws Exception* (code 1) when that copy has the wrong size.
// An archive whose path would leave the local directory is never found.
bool find_in_cache(packagesource& archive);
