// gzip (RFC 1952) reading and writing over raw deflate data from zlib; the
// gzip framing (header, CRC-32 trailer, concatenated members) is our own.
#pragma once

#include <memory>

#include "streams/compress.h"

// zlib's stream state; zlib.h stays out of this header (it declares a
// function named compress).
struct z_stream_s;

class compress_gz : public compress {
public:
  // mode: 'r' reads; 'w' or 'a' write; a digit sets the level, 'f' the
  // filtered strategy, 'h' Huffman-only. "w9" writes the file lists.
  compress_gz(io_stream* original, const char* mode);
  ~compress_gz() override;

  int set_mod_time(uint32_t mtime) override;
  uint32_t get_mod_time() override;
  uint32_t get_size() override { return 0; }
  ssize_t read(void* buffer, size_t len) override;
  ssize_t write(const void* buffer, size_t len) override;
  ssize_t peek(void* buffer, size_t len) override;
  long tell() override;
  int seek(long offset, int whence) override;
  int error() override;
  int reserved() override { return 0; }
  void start_reading_ahead() override;

protected:
  io_stream* release_original() override;

private:
  static const size_t buffer_size = 16384;

  void open_for_writing(int level, int strategy);
  void open_for_reading();
  ssize_t read_data(void* buffer, size_t len);
  ssize_t decode(void* buffer, size_t len);
  void start_ahead();
  void decode_again(long long delivered);
  bool start_reading();
  ssize_t read_transparent(unsigned char* out, size_t len);
  bool finish_member();
  int get_byte();
  bool get_long(unsigned long& value);
  void top_up_input();
  void check_header();
  int flush_output(int flush);
  void put_long(unsigned long value);

  peek_buffer peeked;
  io_stream* original;
  std::unique_ptr<z_stream_s> zstream;
  int z_err = 0;
  bool z_eof = false;
  std::unique_ptr<unsigned char[]> inbuf;
  std::unique_ptr<unsigned char[]> outbuf;
  unsigned long crc;
  bool transparent = false;
  char mode = 0;
  long start_position = 0;
  bool zlib_ready = false;
  // Decompression ahead on a thread, from the first read; the inner
  // stream's starting position lets the decoder start over.
  std::unique_ptr<read_ahead> ahead;
  bool ahead_tried = false;
  long inner_start = -1;
  bool restart_failed = false;
};
