// Decompressing streams: the common base and the choice of decompressor by
// the magic bytes at the start of the data.
#pragma once

#include "streams/io_stream.h"

class compress : public io_stream {
public:
  // A new gzip or bzip2 reader owning `original`, or null (the caller keeps
  // `original`; only 3 bytes were peeked) when the data is neither.
  static compress* decompress(io_stream* original);

  // Reserved for future use by the decompressors; both answer 0.
  virtual int reserved() = 0;

protected:
  // Gives back the inner stream without deleting it (failed set-up).
  virtual io_stream* release_original() = 0;
};

// Peek support shared by the decompressors: bytes read ahead are kept here
// and delivered first by the next reads.
class peek_buffer {
public:
  static const size_t capacity = 512;

  size_t held() const { return count; }
  // Moves up to n held bytes into dst, keeping the rest in order.
  size_t take(void* dst, size_t n);
  // Room for more bytes after the held ones.
  unsigned char* tail() { return bytes + count; }
  void grow(size_t n) { count += n; }
  const unsigned char* data() const { return bytes; }

private:
  unsigned char bytes[capacity];
  size_t count = 0;
};
