// Helpers shared by the formats tests: byte sinks, memory sources and the
// fixtures made by GNU tar before the tests run.
#pragma once

#include <string>

#include "streams/io_stream.h"
#include "streams/io_stream_memory.h"

// Collects everything written into a string; optionally refuses writes.
class string_sink : public io_stream {
public:
  explicit string_sink(std::string& out, bool refuse = false) : bytes(out), refusing(refuse) {}
  int set_mod_time(uint32_t) override { return 1; }
  uint32_t get_mod_time() override { return 0; }
  uint32_t get_size() override { return uint32_t(bytes.size()); }
  ssize_t read(void*, size_t) override { return 0; }
  ssize_t write(const void* buffer, size_t len) override {
    ++write_calls;
    if (refusing)
      return -1;
    bytes.append(static_cast<const char*>(buffer), len);
    return ssize_t(len);
  }
  ssize_t peek(void*, size_t) override { return 0; }
  long tell() override { return long(bytes.size()); }
  int seek(long, int) override { return -1; }
  int error() override { return 0; }

  static int write_calls;

private:
  std::string& bytes;
  bool refusing;
};

// A memory stream holding `bytes`, positioned at the start.
io_stream* memory_of(const std::string& bytes);
// Everything `stream` delivers, read in pieces of `chunk` bytes.
std::string read_all(io_stream* stream, size_t chunk = 16384);
// gzip data of `data` written through compress_gz with `mode`.
std::string gzip_of(const std::string& data, const char* mode = "w9");
// bzip2 of `data` with blocks of `block_size` x 100 KB (1-9).
std::string bzip2_of(const std::string& data, int block_size = 9);
// Deterministic, poorly compressible test data.
std::string pattern(size_t size, unsigned seed = 1);

// Native path (with '/' separators) of the archives made by make_archives.sh.
std::string fixture_dir();
// Contents of a native file, or "(missing)".
std::string native_file(const std::string& path);
// Names of all entries below a native directory, "/"-separated and sorted,
// directories with a trailing '/'.
std::string list_tree(const std::string& dir);
