// Package archive file names ("foo-1.2-3.tar.bz2") and small path helpers.
#pragma once

#include <cstdint>
#include <string>

struct fileparse {
  std::string pkg;  // package name
  std::string ver;  // version ("0.0" when the name carries none)
  std::string tail; // tar extension as written
  std::string what; // "" binary, "-src" or "-patch" source archive
};

// Position where ".tar.bz2", ".tar.gz" or ".tar" (any case) ends `path`; 0 when none does.
size_t find_tar_ext(const std::string& path);
// Takes an archive file name apart; false when it has no tar extension.
bool parse_filename(const std::string& name, fileparse& result);
// The part after the last "/", "\" or ":" that has something after it.
std::string base_name(const std::string& path);
// Size of the file at `url`, 0 when it does not open.
uint64_t get_file_size(const std::string& url);
std::string to_backslashes(const std::string& path);
