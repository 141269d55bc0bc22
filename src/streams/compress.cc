/*
 * Chooses a gzip or bzip2 reader from the first bytes of a stream and supplies two helpers for
 * such readers. read_ahead runs a decoder callback on a worker thread that fills a bounded queue,
 * while serve copies from that queue into the owner's buffer. One mutex guards the queue and its
 * counters, with a condition variable for each direction. Once serve answers false, the owner has
 * to drop the read_ahead and decode for itself from consumed().
 */
#include "streams/compress.h"

#include <cstring>

#include "streams/compress_bz.h"
#include "streams/compress_gz.h"

namespace {
bool read_ahead_on = true;
} // namespace

void compress::set_read_ahead(bool on) {
  read_ahead_on = on;
}

bool compress::read_ahead_enabled() {
  return read_ahead_on;
}

read_ahead::read_ahead(std::function<ssize_t(void*, size_t)> decoder, std::function<int()> error)
    : decode(std::move(decoder)), status(std::move(error)) {
  worker = std::thread([this] { run(); });
}

read_ahead::~read_ahead() {
  {
    // The flag changes under the lock so that the worker cannot test its wait condition just
    // before the change and then sleep through the notification.
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  more_room.notify_all();
  worker.join();
}

void read_ahead::run() {
  bool regular = true; // every read so far was full and left no error
  bool short_read = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(lock);
      more_room.wait(guard, [this] { return stopping || chunks.size() < chunks_ahead; });
      if (stopping)
        return;
    }
    // Decoding happens without the lock, so serve can empty the queue meanwhile.
    std::vector<unsigned char> chunk(chunk_size);
    ssize_t got;
    int error;
    try {
      got = decode(chunk.data(), chunk.size());
      error = status();
    } catch (...) {
      got = -1; // the owner's own decoder meets it again
      error = 1;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (got > 0) {
      chunk.resize(size_t(got));
      chunks.push_back(std::move(chunk));
      produced += got;
      // More data after a short read is not something to answer for.
      if (short_read)
        regular = false;
      if (size_t(got) < chunk_size)
        short_read = true;
      if (error)
        regular = false;
      // Only full, trouble-free chunks move `safe`. With 100000 bytes it stops at 65536, and the
      // last 34464 become readable only after a clean end.
      if (regular && size_t(got) == chunk_size)
        safe = produced;
    } else {
      finished = true;
      clean_end = regular && got == 0 && error == 0;
    }
    more_data.notify_all();
    if (finished)
      return;
  }
}

bool read_ahead::serve(void* buffer, size_t len, ssize_t& result) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  std::unique_lock<std::mutex> guard(lock);
  size_t done = 0;
  while (done < len) {
    more_data.wait(guard, [this, done] { return finished || safe > taken + (long long)done; });
    long long limit = safe;
    if (finished && taken + (long long)len > safe) {
      // Declining leaves `taken` at the start of this read even if part was already copied, so the
      // owner repeats the whole read.
      if (!clean_end)
        return false;
      limit = produced;
    }
    long long room = limit - (taken + (long long)done);
    size_t part = len - done;
    if ((long long)part > room)
      part = size_t(room);
    if (part == 0)
      break; // the clean end
    // The queue's front is always at the reader's position.
    while (part) {
      std::vector<unsigned char>& front = chunks.front();
      size_t piece = front.size() - first_offset;
      if (piece > part)
        piece = part;
      memcpy(out + done, front.data() + first_offset, piece);
      done += piece;
      part -= piece;
      first_offset += piece;
      if (first_offset == front.size()) {
        chunks.pop_front();
        first_offset = 0;
        more_room.notify_one();
      }
    }
  }
  taken += (long long)done;
  result = ssize_t(done);
  return true;
}

size_t peek_buffer::take(void* dst, size_t n) {
  size_t taken = n < count ? n : count;
  memcpy(dst, bytes, taken);
  // The ranges may overlap, hence memmove: taking 2 of 5 bytes shifts the other 3 to the front.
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
    // The stream's destructor deletes its inner stream, so ownership goes back to the caller
    // first.
    stream->release_original();
    delete stream;
    return nullptr;
  }
  return stream;
}
