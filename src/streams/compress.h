// Decompressing streams: the common base and the choice of decompressor by
// the magic bytes at the start of the data.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "streams/io_stream.h"

class compress : public io_stream {
public:
  // A new gzip or bzip2 reader owning `original`, or null (the caller keeps
  // `original`; only 3 bytes were peeked) when the data is neither.
  static compress* decompress(io_stream* original);

  // Reserved for future use by the decompressors; both answer 0.
  virtual int reserved() = 0;

  // Starts the decompression ahead now rather than at the first read, for
  // a stream opened before it is needed (nothing where there is none).
  virtual void start_reading_ahead() {}

  // Whether readers decompress ahead on a thread of their own (on by
  // default; tests switch it off to compare).
  static void set_read_ahead(bool on);
  static bool read_ahead_enabled();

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

// Decompression ahead of the reader: a thread runs the stream's own decoder
// with large reads into a bounded queue while the owner writes out what it
// has. Reads are answered from the queue only where the decoder itself
// would have answered them the same way whatever the read sizes: before any
// problem, and at a clean end. Past a point where the decoder reported a
// problem, `serve` declines, and the owner decodes again from the start of
// its input (so every error shows exactly where and how it would have).
class read_ahead {
public:
  // decode: the stream's decoder (a read); status: its error afterwards.
  read_ahead(std::function<ssize_t(void*, size_t)> decode, std::function<int()> status);
  ~read_ahead();
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  // True with the read's result, or false: the owner must stop this reader
  // and continue with its own decoder from `consumed` bytes on.
  bool serve(void* buffer, size_t len, ssize_t& result);
  long long consumed() const { return taken; }

  static const size_t chunk_size = 65536;
  // 4 MiB ahead: an install opens its next archive ahead, and that one's
  // first large files are then ready when its turn comes.
  static const size_t chunks_ahead = 64;

private:
  void run();

  std::function<ssize_t(void*, size_t)> decode;
  std::function<int()> status;
  std::mutex lock;
  std::condition_variable more_data, more_room;
  std::deque<std::vector<unsigned char>> chunks;
  size_t first_offset = 0; // bytes of the front chunk already taken
  long long produced = 0;  // bytes queued so far, in all
  long long safe = 0;      // bytes every decoder would have delivered alike
  long long taken = 0;     // bytes handed to the owner
  bool finished = false;   // the decoder returned no more data
  bool clean_end = false;  // ... at an ordinary end, after no problem
  bool stopping = false;
  std::thread worker;
};
