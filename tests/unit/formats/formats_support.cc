/*
 * Makes the test inputs in memory: repeatable pseudo-random bytes, their gzip and bzip2 forms, and
 * streams to read them from.
 */
#include "formats_support.h"

#include <bzlib.h>
#include <vector>

#include "streams/compress_gz.h"

int string_sink::write_calls = 0;

io_stream* memory_of(const std::string& bytes) {
  io_stream* stream = new io_stream_memory();
  if (!bytes.empty())
    stream->write(bytes.data(), bytes.size());
  // Writing leaves the position at the end, where a reader would find nothing.
  stream->seek(0, 0);
  return stream;
}

std::string read_all(io_stream* stream, size_t chunk) {
  std::string all;
  std::vector<char> buffer(chunk);
  ssize_t got;
  while ((got = stream->read(buffer.data(), chunk)) > 0)
    all.append(buffer.data(), size_t(got));
  return all;
}

std::string gzip_of(const std::string& data, const char* mode) {
  std::string out;
  {
    // The writer must be destroyed before out is returned, as that completes the gzip data.
    compress_gz gz(new string_sink(out), mode);
    if (!data.empty())
      gz.write(data.data(), data.size());
  }
  return out;
}

std::string bzip2_of(const std::string& data, int block_size) {
  std::vector<char> out(data.size() + data.size() / 100 + 1024);
  // Passed in as the room available, length comes back as the compressed size.
  unsigned length = unsigned(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                           unsigned(data.size()), block_size, 0, 0);
  return std::string(out.data(), length);
}

std::string pattern(size_t size, unsigned seed) {
  std::string data(size, 0);
  unsigned x = seed * 2654435761u + 1;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    // Takes bits 23 to 30, because the low bits of such a generator repeat after short periods.
    c = char(x >> 23);
  }
  return data;
}
