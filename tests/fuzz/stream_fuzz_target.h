// The body shared by the gzip and bzip2 targets: the input read through the
// decompressor chosen by its magic bytes, with peeks between reads of
// changing sizes, up to a bound on the output (a small input may expand a
// thousandfold and more). It is read twice, decompressing ahead on a thread
// and not, and both readings must give the same results read by read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "streams/compress.h"

// Every result in order: each read's count and bytes, each peek's count,
// and the stream's error at the end.
inline std::string decompress_results(const uint8_t* data, size_t size) {
  io_stream* raw = input_stream(data, size);
  std::unique_ptr<compress> stream(compress::decompress(raw));
  if (!stream) {
    delete raw;
    return "not compressed";
  }
  const size_t output_bound = 64u << 20;
  std::vector<char> buffer(70000);
  std::string results;
  size_t total = 0, step = 0;
  const size_t sizes[] = {1, 511, 512, 4096, 65536, 3};
  for (;;) {
    size_t want = sizes[step++ % (sizeof sizes / sizeof sizes[0])];
    if (step % 3 == 0)
      results += "peek " + std::to_string(stream->peek(buffer.data(), want)) + "\n";
    ssize_t got = stream->read(buffer.data(), want);
    results += "read " + std::to_string(got) + "\n";
    if (got > 0)
      results.append(buffer.data(), size_t(got));
    if (got <= 0 || (total += size_t(got)) > output_bound)
      break;
  }
  results += "error " + std::to_string(stream->error() != 0) + "\n";
  return results;
}

inline int decompress_input(const uint8_t* data, size_t size) {
  fuzz_setup();
  compress::set_read_ahead(true);
  std::string ahead = decompress_results(data, size);
  compress::set_read_ahead(false);
  std::string plain = decompress_results(data, size);
  if (ahead != plain)
    __builtin_trap(); // decompressing ahead answered a read differently
  return 0;
}
