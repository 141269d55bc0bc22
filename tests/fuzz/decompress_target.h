// The body shared by the gzip and bzip2 targets: the input read through the
// decompressor chosen by its magic bytes, with peeks between reads of
// changing sizes, up to a bound on the output (a small input may expand
// a thousandfold and more).
#pragma once

#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "streams/compress.h"

inline int decompress_input(const uint8_t* data, size_t size) {
  fuzz_setup();
  io_stream* raw = input_stream(data, size);
  std::unique_ptr<compress> stream(compress::decompress(raw));
  if (!stream) {
    delete raw;
    return 0;
  }
  const size_t output_bound = 64u << 20;
  std::vector<char> buffer(70000);
  size_t total = 0, step = 0;
  const size_t sizes[] = {1, 511, 512, 4096, 65536, 3};
  for (;;) {
    size_t want = sizes[step++ % (sizeof sizes / sizeof sizes[0])];
    if (step % 3 == 0)
      stream->peek(buffer.data(), want);
    ssize_t got = stream->read(buffer.data(), want);
    if (got <= 0 || (total += size_t(got)) > output_bound)
      break;
  }
  stream->error();
  return 0;
}
