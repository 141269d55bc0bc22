// In-memory stream.
#include "streams/io_stream_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

// Keeps written bytes as a list of separately allocated chunks and reads them back through a
// cursor of chunk, offset and total position. A write appends one chunk and moves the cursor to
// the end, so reading starts with a seek to 0. Only seeks from the start are supported. Peeking is
// a read with the cursor restored.
int io_stream_memory::set_mod_time(uint32_t mtime) {
  mod_time = mtime;
  return 0;
}

ssize_t io_stream_memory::write(const void* buffer, size_t len) {
  if (len == 0)
    return 0;
  try {
    chunk next{len, std::unique_ptr<unsigned char[]>(new unsigned char[len])};
    memcpy(next.data.get(), buffer, len);
    chunks.push_back(std::move(next));
  } catch (const std::bad_alloc&) {
    last_error = ENOMEM;
    return -1;
  }
  length += len;
  // Writing always leaves the cursor at the end.
  read_cursor.chunk_index = chunks.size();
  read_cursor.offset = 0;
  read_cursor.position = length;
  return static_cast<ssize_t>(len);
}

ssize_t io_stream_memory::read(void* buffer, size_t len) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < len && read_cursor.chunk_index < chunks.size()) {
    const chunk& current = chunks[read_cursor.chunk_index];
    size_t count = std::min(len - done, current.len - read_cursor.offset);
    memcpy(out + done, current.data.get() + read_cursor.offset, count);
    done += count;
    read_cursor.offset += count;
    read_cursor.position += count;
    // Stepping on at once keeps offset below the chunk's length and makes chunk_index equal
    // chunks.size() at the end.
    if (read_cursor.offset == current.len) {
      ++read_cursor.chunk_index;
      read_cursor.offset = 0;
    }
  }
  return static_cast<ssize_t>(done);
}

ssize_t io_stream_memory::peek(void* buffer, size_t len) {
  cursor saved = read_cursor;
  ssize_t count = read(buffer, len);
  read_cursor = saved;
  return count;
}

int io_stream_memory::seek(long offset, int whence) {
  if (whence != SEEK_SET) {
    last_error = EINVAL;
    return -1;
  }
  read_cursor = cursor();
  // Clamped to 0..length, so the loop cannot run past the last chunk. With chunks of 10 and 5
  // bytes, 12 ends at chunk 1, offset 2.
  size_t skip = offset > 0 ? std::min(static_cast<size_t>(offset), length) : 0;
  while (skip > 0) {
    const chunk& current = chunks[read_cursor.chunk_index];
    size_t count = std::min(skip, current.len);
    skip -= count;
    read_cursor.position += count;
    if (count == current.len)
      ++read_cursor.chunk_index;
    else
      read_cursor.offset = count;
  }
  return 0;
}
