// Shared pieces of the fuzz targets: a log that keeps nothing, a memory
// stream over the input, and an installation root in memory ("frxfile://")
// that extraction writes into instead of the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "streams/io_stream.h"

// Installs the quiet log once; every target calls it first.
void fuzz_setup();

// A memory stream holding the input, positioned at its start.
io_stream* input_stream(const uint8_t* data, size_t size);

// Everything the in-memory root holds: files by path (directories with a
// trailing "/") and links by path with their kind and target as given.
struct memory_tree {
  static std::map<std::string, std::string>& files();
  static std::map<std::string, std::pair<link_kind, std::string>>& links();
  static void clear() {
    files().clear();
    links().clear();
  }
};
