// bzip2 reading with libbz2.
#pragma once

#include <bzlib.h>

#include "streams/bz_blocks.h"
#include "streams/compress.h"

class compress_bz : public compress {
public:
  explicit compress_bz(io_stream* original);
  ~compress_bz() override;

  int set_mod_time(uint32_t mtime) override;
  uint32_t get_mod_time() override;
  uint32_t get_size() override { return 0; }
  ssize_t read(void* buffer, size_t len) override;
  ssize_t write(const void* buffer, size_t len) override;
  ssize_t peek(void* buffer, size_t len) override;
  long tell() override;
  int seek(long offset, int whence) override;
  int error() override { return ahead ? 0 : last_error; }
  int reserved() override { return 0; }
  void start_reading_ahead() override;

protected:
  io_stream* release_original() override;

private:
  ssize_t read_data(void* buffer, size_t len);
  ssize_t decode(void* buffer, size_t len);
  void start_ahead();
  void decode_again(long long delivered);

  io_stream* original = nullptr;
  peek_buffer peeked;
  int last_error = 0;
  bz_stream stream{};
  bool initialised = false;
  ssize_t last_read = 0;
  char inbuf[4096];
  bool writing = false;
  long position = 0;
  bool stream_ended = false;
  // Decompression ahead on a thread, from the first read; the inner
  // stream's starting position lets the decoder start over.
  std::unique_ptr<read_ahead> ahead;
  std::unique_ptr<bz_blocks> blocks; // the blocks decoded in parallel, ahead
  bool ahead_tried = false;
  long inner_start = 0;
  bool restart_failed = false;
};
