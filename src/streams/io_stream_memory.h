// A stream that keeps everything written to it in memory: one chunk per
// write, never copied again. Written first, then read after seek(0, 0).
#pragma once

#include <memory>
#include <vector>

#include "streams/io_stream.h"

class io_stream_memory : public io_stream {
public:
  io_stream_memory() = default;

  int set_mod_time(uint32_t mtime) override;
  uint32_t get_mod_time() override { return mod_time; }
  uint32_t get_size() override { return static_cast<uint32_t>(length); }
  ssize_t read(void* buffer, size_t len) override;
  ssize_t write(const void* buffer, size_t len) override;
  ssize_t peek(void* buffer, size_t len) override;
  long tell() override { return static_cast<long>(read_cursor.position); }
  int seek(long offset, int whence) override;
  int error() override { return last_error; }

private:
  struct chunk {
    size_t len;
    std::unique_ptr<unsigned char[]> data;
  };
  struct cursor {
    size_t chunk_index = 0; // index into chunks; chunks.size() = at the end
    size_t offset = 0;      // bytes used of that chunk
    size_t position = 0;    // bytes consumed from the start
  };

  int last_error = 0;
  uint32_t mod_time = 0;
  size_t length = 0;
  std::vector<chunk> chunks;
  cursor read_cursor;
};
