// Tar data built in memory for the tar tests: header blocks, members,
// GNU long-name records, and a reader over such bytes.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats_support.h"
#include "streams/archive.h"

// One 512-byte header block.
inline std::string tar_header(const std::string& name, size_t size, char type,
                              const std::string& link = "", bool gnu = true) {
  char block[512] = {};
  memcpy(block, name.data(), std::min<size_t>(name.size(), 100));
  memcpy(block + 100, "0000644", 7);
  snprintf(block + 124, 12, "%011o", unsigned(size));
  snprintf(block + 136, 12, "%011o", 1000000000u);
  block[156] = type;
  memcpy(block + 157, link.data(), std::min<size_t>(link.size(), 100));
  // The POSIX magic is split into two literals because "\000" in one would be read as a single
  // octal escape, losing the version digits.
  memcpy(block + 257,
         gnu ? "ustar  \0"
             : "ustar\0"
               "00",
         8);
  // The checksum is summed with its own field taken as eight spaces; six digits and a NUL then
  // overwrite seven of them.
  memset(block + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : block)
    sum += c;
  snprintf(block + 148, 8, "%06o", sum);
  return std::string(block, 512);
}

inline std::string padded(const std::string& data) {
  // The outer modulo keeps full blocks and empty data from gaining a block: 513 bytes get 511
  // zeros, 1024 and 0 get none.
  return data + std::string((512 - data.size() % 512) % 512, '\0');
}

inline std::string tar_member(const std::string& name, const std::string& data, char type = '0',
                              const std::string& link = "") {
  return tar_header(name, data.size(), type, link) + padded(data);
}

// A GNU long-name record whose size field says `declared`.
inline std::string long_name_record(const std::string& bytes, size_t declared, char type = 'L') {
  // `declared` goes only into the header; the padding follows the real length of `bytes`.
  return tar_header("././@LongLink", declared, type) + padded(bytes);
}

const std::string tar_end(1024, '\0');

inline std::unique_ptr<archive> tar_of(const std::string& bytes) {
  io_stream* inner = memory_of(bytes);
  archive* tar = open_archive(inner);
  // A null result leaves the stream with the caller, so it is freed here.
  if (!tar)
    delete inner;
  return std::unique_ptr<archive>(tar);
}

inline std::string listing(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names)
    all += name + "\n";
  return all;
}

// 127 characters, more than the 100-byte name field holds, though each part is well below it.
const std::string long_dir = "deep/" + std::string(60, 'd') + "/" + std::string(60, 'e') + "/";
