/*
 * Decompresses bzip2 data from an inner stream, which it owns and deletes. A read first hands out
 * peeked bytes, then asks the read-ahead queue, and falls back to decode on the calling thread
 * when there is no queue or it declines. While `ahead` exists its worker uses the inner stream and
 * the decoder state, so `ahead` must be destroyed before anything else touches them. Writing and
 * seeking raise an exception.
 */
#include "streams/compress_bz.h"

#include <cstring>
#include <stdexcept>

compress_bz::compress_bz(io_stream* parent) {
  // `original` is still null here, so a refused parent is not deleted by the destructor.
  if (!parent || parent->error()) {
    last_error = 9;
    return;
  }
  original = parent;
  int result = BZ2_bzDecompressInit(&stream, 0, 0);
  if (result != BZ_OK) {
    last_error = result;
    return;
  }
  stream.avail_in = 0;
  initialised = true;
}

compress_bz::~compress_bz() {
  // Order matters: ending `ahead` joins the thread that uses the blocks, the decoder and the inner
  // stream, and only then can these be released.
  ahead.reset();
  blocks.reset();
  if (initialised)
    BZ2_bzDecompressEnd(&stream);
  delete original;
}

io_stream* compress_bz::release_original() {
  io_stream* inner = original;
  original = nullptr;
  return inner;
}

int compress_bz::set_mod_time(uint32_t mtime) {
  return original ? original->set_mod_time(mtime) : 1;
}

uint32_t compress_bz::get_mod_time() {
  return original ? original->get_mod_time() : 0;
}

ssize_t compress_bz::write(const void*, size_t) {
  throw new std::logic_error("compress_bz::write is not implemented");
}

long compress_bz::tell() {
  if (writing)
    throw new std::logic_error("compress_bz::tell is not implemented in writing mode");
  return ahead ? long(ahead->consumed()) : position;
}

int compress_bz::seek(long, int) {
  throw new std::logic_error("compress_bz::seek is not implemented");
}

ssize_t compress_bz::peek(void* buffer, size_t len) {
  if (len > peek_buffer::capacity)
    len = peek_buffer::capacity;
  if (peeked.held() < len) {
    ssize_t got = read_data(peeked.tail(), len - peeked.held());
    if (got < 0)
      return got;
    peeked.grow(size_t(got));
  }
  size_t count = len < peeked.held() ? len : peeked.held();
  memcpy(buffer, peeked.data(), count);
  return ssize_t(count);
}

ssize_t compress_bz::read(void* buffer, size_t len) {
  if (!initialised) {
    last_error = 9;
    return -1;
  }
  if (len == 0)
    return 0;
  if (peeked.held()) {
    size_t taken = peeked.take(buffer, len);
    // After a peek of 3 bytes, a read of 10 takes those 3 and asks for 7 more; a remainder of 0
    // ends the recursion at the length check.
    ssize_t rest = read(static_cast<char*>(buffer) + taken, len - taken);
    return rest < 0 ? rest : ssize_t(taken) + rest;
  }
  return read_data(buffer, len);
}

ssize_t compress_bz::read_data(void* buffer, size_t len) {
  if (!ahead_tried)
    start_ahead();
  if (ahead) {
    ssize_t result;
    if (ahead->serve(buffer, len, result))
      return result;
    // The count must be fetched before the reset, and the reset must finish the worker before the
    // decoder is started over.
    long long delivered = ahead->consumed();
    ahead.reset();
    decode_again(delivered);
  }
  if (restart_failed) {
    last_error = 5;
    return -1;
  }
  return decode(buffer, len);
}

void compress_bz::start_reading_ahead() {
  if (initialised && !ahead_tried)
    start_ahead();
}

void compress_bz::start_ahead() {
  // Set before the checks, so a stream that cannot be read ahead is not tried again on each read.
  ahead_tried = true;
  if (!compress::read_ahead_enabled() || last_error || stream_ended)
    return;
  // Only over an inner stream that can be read again from here.
  inner_start = original->tell();
  // Seeking to the current position moves nothing; it only tests whether decode_again could come
  // back here later.
  if (inner_start < 0 || original->seek(inner_start, 0) != 0)
    return;
  // With cores to spare the blocks are decoded in parallel, else in turn.
  if (unsigned threads = bz_blocks::useful_threads()) {
    blocks.reset(new bz_blocks(original, threads));
    ahead.reset(
        new read_ahead([this](void* buffer, size_t len) { return blocks->read(buffer, len); },
                       [this] { return blocks->error(); }));
    return;
  }
  ahead.reset(new read_ahead([this](void* buffer, size_t len) { return decode(buffer, len); },
                             [this] { return last_error; }));
}

// Starts the decoder over and decodes the bytes already delivered again, so
// that it goes on exactly as if it had delivered them itself.
void compress_bz::decode_again(long long delivered) {
  blocks.reset();
  BZ2_bzDecompressEnd(&stream);
  stream = bz_stream{};
  last_error = 0;
  last_read = 0;
  position = 0;
  stream_ended = false;
  if (original->seek(inner_start, 0) != 0 || BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
    // The old decoder state has been released and no new one exists, so the destructor must not
    // end it again.
    initialised = false;
    restart_failed = true;
    return;
  }
  stream.avail_in = 0;
  char skipped[16384];
  // decode itself advances `position`. For 40000 delivered bytes the passes ask for 16384, 16384
  // and 7232.
  while (position < delivered) {
    long long left = delivered - position;
    size_t want = left < (long long)sizeof skipped ? size_t(left) : sizeof skipped;
    if (decode(skipped, want) != ssize_t(want))
      break;
  }
}

ssize_t compress_bz::decode(void* buffer, size_t len) {
  // Past the end of the compressed data every read is an ordinary end.
  if (stream_ended || len == 0)
    return 0;
  stream.next_out = static_cast<char*>(buffer);
  stream.avail_out = unsigned(len);
  last_read = 1;
  for (;;) {
    if (original->error()) {
      last_error = original->error();
      return -1;
    }
    // Input is fetched only when the buffer is used up, and no more once the inner stream has
    // returned 0.
    if (last_read > 0 && stream.avail_in == 0) {
      last_read = original->read(inbuf, sizeof inbuf);
      if (last_read < 0) {
        last_error = original->error() ? original->error() : int(last_read);
        return -1;
      }
      stream.next_in = inbuf;
      stream.avail_in = unsigned(last_read);
    }
    int result = BZ2_bzDecompress(&stream);
    if (result != BZ_OK && result != BZ_STREAM_END) {
      last_error = result;
      return -1;
    }
    // The input ran out with room left in the output and no end marker seen, so the data is cut
    // short: an error rather than an end.
    if (result == BZ_OK && last_read == 0 && stream.avail_out != 0) {
      last_error = 5;
      return -1;
    }
    if (result == BZ_STREAM_END) {
      stream_ended = true;
      // The last read may be short, or 0 when the data ended exactly at the previous read's edge.
      ssize_t produced = ssize_t(len - stream.avail_out);
      position += produced;
      return produced;
    }
    if (stream.avail_out == 0) {
      position += long(len);
      return ssize_t(len);
    }
  }
}
