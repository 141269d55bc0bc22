#include "streams/compress.h"

#include <cstring>

#include "streams/compress_bz.h"
#include "streams/compress_gz.h"

size_t peek_buffer::take(void* dst, size_t n) {
  size_t taken = n < count ? n : count;
  memcpy(dst, bytes, taken);
  memmove(bytes, bytes + taken, count - taken);
  count -= taken;
  return taken;
}

compress* compress::decompress(io_stream* original) {
  if (!original)
    return nullptr;
  unsigned char magic[3];
  ssize_t got = original->peek(magic, sizeof magic);
  if (got <= 0)
    return nullptr;
  compress* stream = nullptr;
  if (got >= 2 && magic[0] == 0x1f && magic[1] == 0x8b)
    stream = new compress_gz(original, "r");
  else if (got >= 3 && memcmp(magic, "BZh", 3) == 0)
    stream = new compress_bz(original);
  else
    return nullptr;
  if (stream->error()) {
    stream->release_original();
    delete stream;
    return nullptr;
  }
  return stream;
}
