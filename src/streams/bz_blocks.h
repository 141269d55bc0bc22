// bzip2 data decoded block by block on several threads. A bzip2 stream is a
// header, blocks that each start with a 48-bit marker and carry their own
// CRC, and an end marker with the CRC of all blocks; the markers are found
// bit by bit, and each block is decoded on its own as a one-block stream.
// The output, in order, is the stream's data. Anything out of the ordinary
// (a damaged or cut stream, a marker pattern inside block data, a read
// error) ends the output early with an error, and the reader then decodes
// the stream the plain way.
#pragma once

#include <deque>
#include <future>
#include <string>
#include <vector>

#include "streams/io_stream.h"

class bz_blocks {
public:
  // Reads the compressed data from `inner` (not owned) from where it is.
  bz_blocks(io_stream* inner, unsigned threads);
  ~bz_blocks();
  bz_blocks(const bz_blocks&) = delete;
  bz_blocks& operator=(const bz_blocks&) = delete;

  // Like a decoder's read: full reads until the end, then a short one and
  // 0; -1 (and error() nonzero) where the stream is not ordinary.
  ssize_t read(void* buffer, size_t len);
  int error() const { return failed ? 1 : 0; }

  // Decoders worth running at once on this machine (0: do not bother).
  static unsigned useful_threads();
  // Caps useful_threads() (tests: 0 decodes in turn, as on one core).
  static void set_thread_limit(unsigned limit);

private:
  struct block {
    std::vector<unsigned char> data;
    bool ok = false;
  };

  bool fill_input();
  bool have_bytes(unsigned long long end);
  bool next_marker(unsigned long long& bit, bool& end);
  unsigned long word_at(unsigned long long bit, int count) const;
  void find_blocks();
  void drop_input(unsigned long long bit);

  io_stream* inner;
  unsigned threads;
  bool failed = false;  // a read answered -1
  bool unusual = false; // the stream is not one this reader answers for
  bool markers_done = false;
  bool input_ended = false;
  char level = 0;
  std::vector<unsigned char> input; // compressed bytes from input_base on
  unsigned long long input_base = 0;
  unsigned long long scan_byte = 0; // the byte the marker search is at
  int scan_shift = 8;               // next alignment to try there (8: none yet)
  unsigned long long window = 0;    // the last 8 bytes searched
  unsigned long long block_start = 0;
  bool have_block_start = false;
  unsigned long combined_crc = 0;
  unsigned long stored_combined_crc = 0;
  bool end_found = false;
  std::deque<std::future<block>> pending;
  block current;
  size_t current_offset = 0;
  bool finished = false;
};
