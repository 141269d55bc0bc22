/*
 * Splits a bzip2 stream at its markers and decodes the blocks concurrently, while read() hands out
 * the results in stream order. find_blocks() drives the search: next_marker() pulls input through
 * have_bytes() and fill_input(), and each pair of neighbouring markers encloses one block, which
 * is copied, wrapped as a complete stream and given to its own task. The queue of futures keeps
 * the order and limits how many run. Positions are absolute bit offsets in the compressed data,
 * and input_base maps them to the buffer, whose front is dropped as blocks are handed off.
 */
#include "streams/bz_blocks.h"

#include <bzlib.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

const unsigned long long block_marker = 0x314159265359ULL;
const unsigned long long end_marker = 0x177245385090ULL;
const unsigned long long marker_mask = 0xFFFFFFFFFFFFULL;
const size_t input_piece = 1 << 20;

// Per byte value: the alignments (bit k = marker ending k bits before the
// end of the following byte) for which that byte can precede the last byte
// of a marker.
struct marker_filter {
  // A marker that ends k bits early leaves at most 7 unknown bits, all in the last byte, so the
  // byte before it is fully known. For k = 0 the block marker ends in 53 59, which sets bit 0 of
  // entry 0x53.
  unsigned char alignments[256] = {};
  marker_filter() {
    for (int k = 0; k < 8; ++k)
      for (unsigned long long marker : {block_marker, end_marker})
        alignments[((marker << k) >> 8) & 0xFF] |= (unsigned char)(1 << k);
  }
};
const marker_filter filter;

// Appends bits, most significant first.
class bit_writer {
public:
  void put(unsigned long value, int count) {
    // On a byte boundary a whole byte can be appended directly, without the bit loop.
    if (count == 8 && filled == 0) {
      out.push_back(char(value));
      return;
    }
    for (int i = count - 1; i >= 0; --i) {
      acc = (unsigned char)(acc << 1 | ((value >> i) & 1));
      if (++filled == 8) {
        out.push_back(char(acc));
        acc = 0;
        filled = 0;
      }
    }
  }
  // Bits [from, from + count) of `bytes`.
  void copy(const unsigned char* bytes, unsigned long long from, unsigned long long count) {
    // Off a byte boundary, each output byte joins the low bits of one source byte with the high
    // bits of the next. With from = 3 and count = 20, two bytes are built this way and bits 19 to
    // 22 follow singly.
    unsigned shift = unsigned(from % 8);
    const unsigned char* p = bytes + from / 8;
    unsigned long long whole = count / 8;
    if (filled == 0 && shift == 0) {
      out.append(reinterpret_cast<const char*>(p), size_t(whole));
    } else {
      out.reserve(out.size() + size_t(whole) + 16);
      for (unsigned long long j = 0; j < whole; ++j)
        put((unsigned long)((p[j] << shift | (shift ? p[j + 1] >> (8 - shift) : 0)) & 0xFF), 8);
    }
    for (unsigned long long b = from + whole * 8; b < from + count; ++b)
      put((bytes[b / 8] >> (7 - b % 8)) & 1, 1);
  }
  std::string finish() {
    if (filled)
      put(0, 8 - filled);
    return out;
  }

private:
  std::string out;
  unsigned char acc = 0;
  int filled = 0;
};

// One block as a stream of its own: header, the block, the end marker and
// the block's CRC as the stream's CRC.
std::string one_block_stream(char level, const std::vector<unsigned char>& bytes,
                             unsigned long long from, unsigned long long count, unsigned long crc) {
  bit_writer writer;
  for (char c : {'B', 'Z', 'h', level})
    writer.put((unsigned char)c, 8);
  writer.copy(bytes.data(), from, count);
  // Written in two halves because unsigned long is only sure to hold 32 bits.
  writer.put((unsigned long)(end_marker >> 24), 24);
  writer.put((unsigned long)(end_marker & 0xFFFFFF), 24);
  // The combined CRC starts at 0, and rotating 0 changes nothing, so for a single block it equals
  // the block's own CRC.
  writer.put(crc, 32);
  return writer.finish();
}

// ok becomes true only when the decoder reached the end of the stream; until then data may be
// partial.
struct decoded {
  std::vector<unsigned char> data;
  bool ok = false;
};

decoded decode_stream(const std::string& packed) {
  decoded result;
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
    return result;
  stream.next_in = const_cast<char*>(packed.data());
  stream.avail_in = unsigned(packed.size());
  result.data.resize(packed.size() * 3 + 65536);
  size_t produced = 0;
  for (;;) {
    // Set again on each round, since growing the vector may have moved its storage.
    stream.next_out = reinterpret_cast<char*>(result.data.data() + produced);
    stream.avail_out = unsigned(result.data.size() - produced);
    int code = BZ2_bzDecompress(&stream);
    produced = result.data.size() - stream.avail_out;
    if (code == BZ_STREAM_END) {
      result.ok = true;
      break;
    }
    // Output space left over with no input remaining means that the stream is cut short; another
    // call could make no progress.
    if (code != BZ_OK || (stream.avail_out != 0 && stream.avail_in == 0))
      break;
    if (stream.avail_out == 0)
      result.data.resize(result.data.size() * 2);
  }
  BZ2_bzDecompressEnd(&stream);
  result.data.resize(produced);
  return result;
}

std::atomic<unsigned> thread_limit{8};

} // namespace

unsigned bz_blocks::useful_threads() {
  unsigned cores = std::thread::hardware_concurrency();
  unsigned limit = thread_limit;
  // One thread gains nothing, so the answer is 0 or at least 2. An unknown core count is reported
  // as 0 and lands here too; 16 cores with a limit of 8 give 8.
  if (cores < 2 || limit < 2)
    return 0;
  return cores < limit ? cores : limit;
}

void bz_blocks::set_thread_limit(unsigned limit) {
  thread_limit = limit;
}

// count must be at least 1: with 0 no block is ever started, and the first read of any length
// fails.
bz_blocks::bz_blocks(io_stream* stream, unsigned count) : inner(stream), threads(count) {}

bz_blocks::~bz_blocks() {
  // Futures of std::async wait for their tasks.
  pending.clear();
}

// Appends up to one piece of input. Both a read error and the plain end stop further reads, but
// only the error marks the stream as unusual.
bool bz_blocks::fill_input() {
  if (input_ended)
    return false;
  size_t old = input.size();
  input.resize(old + input_piece);
  ssize_t got = inner->read(input.data() + old, input_piece);
  if (got < 0 || inner->error()) {
    input.resize(old);
    input_ended = true;
    unusual = true;
    return false;
  }
  input.resize(old + size_t(got));
  if (got == 0) {
    input_ended = true;
    return false;
  }
  return true;
}

// Whether the bytes before byte `end` are (or can be made) available.
bool bz_blocks::have_bytes(unsigned long long end) {
  while (input_base + input.size() < end)
    if (!fill_input())
      return false;
  return true;
}

unsigned long bz_blocks::word_at(unsigned long long bit, int count) const {
  unsigned long value = 0;
  // The caller must have made these bits available with have_bytes() and not have dropped them
  // yet.
  for (int i = 0; i < count; ++i, ++bit)
    value = value << 1 | ((input[size_t(bit / 8 - input_base)] >> (7 - bit % 8)) & 1);
  return value;
}

void bz_blocks::drop_input(unsigned long long bit) {
  // Rounds down, because the byte holding this bit may also hold the start of what is still
  // needed.
  unsigned long long keep_from = bit / 8;
  if (keep_from <= input_base)
    return;
  input.erase(input.begin(), input.begin() + long(keep_from - input_base));
  input_base = keep_from;
}

bool bz_blocks::next_marker(unsigned long long& bit, bool& end) {
  for (;;) {
    if (!have_bytes(scan_byte + 1))
      return false;
    if (scan_shift == 8) {
      // Each byte enters the window once. scan_shift survives a return, so the next call goes on
      // with the remaining alignments of the same byte instead of shifting it in again.
      window = window << 8 | input[size_t(scan_byte - input_base)];
      scan_shift = 7;
    }
    // At the largest shift a marker spans 48 + 7 = 55 bits, so seven bytes are involved.
    unsigned mask = scan_byte >= 6 ? filter.alignments[(window >> 8) & 0xFF] : 0;
    while (mask && scan_shift >= 0) {
      int k = scan_shift--;
      if (!(mask & (1u << k)))
        continue;
      unsigned long long value = (window >> k) & marker_mask;
      if (value == block_marker || value == end_marker) {
        // Turns the end position into the start: a first marker in bytes 4 to 9 is found at
        // scan_byte 9 with k = 0, giving 80 - 0 - 48 = 32.
        bit = (scan_byte + 1) * 8 - (unsigned long long)k - 48;
        end = value == end_marker;
        return true;
      }
    }
    scan_shift = 8;
    ++scan_byte;
  }
}

// Starts decoding further blocks until enough run at once or the markers
// are all found.
void bz_blocks::find_blocks() {
  if (!level) {
    if (!have_bytes(4) || memcmp(input.data(), "BZh", 3) || input[3] < '1' || input[3] > '9') {
      unusual = markers_done = true;
      return;
    }
    level = char(input[3]);
    scan_byte = 4;
  }
  while (!markers_done && pending.size() < threads) {
    unsigned long long marker;
    bool end;
    if (!next_marker(marker, end)) {
      unusual = markers_done = true; // cut short: no end marker
      return;
    }
    // The four header bytes take 32 bits, so the first marker must start exactly there. An end
    // marker at that place is a valid empty stream.
    if (!have_block_start && marker != 32) {
      unusual = markers_done = true;
      return;
    }
    if (have_block_start) {
      // A block has at least its 48-bit marker and 32-bit CRC, so a closer match cannot be a real
      // boundary.
      if (marker < block_start + 80) {
        unusual = markers_done = true;
        return;
      }
      unsigned long crc = word_at(block_start + 48, 32);
      // Rotates left by one within 32 bits, so 0x80000001 becomes 3; the mask matters where
      // unsigned long is wider. Blocks must be added in stream order for the result to match.
      combined_crc = ((combined_crc << 1) | (combined_crc >> 31)) & 0xFFFFFFFFUL;
      combined_crc ^= crc;
      // The block's bytes (and the next marker's first byte) go to its task.
      unsigned long long first = block_start / 8, last = (marker + 7) / 8 + 1;
      if (!have_bytes(last)) {
        unusual = markers_done = true;
        return;
      }
      // The task gets its own copy, because input is erased and resized while it runs.
      std::vector<unsigned char> bytes(input.begin() + long(first - input_base),
                                       input.begin() + long(last - input_base));
      // The start is now relative to the copied bytes: block_start 1003 gives first = 125 and from
      // = 3.
      unsigned long long from = block_start % 8, count = marker - block_start;
      char stream_level = level;
      // Without the async policy the library could defer the work until get(), and nothing would
      // run in parallel.
      pending.push_back(std::async(std::launch::async, [bytes, from, count, crc, stream_level] {
        decoded d = decode_stream(one_block_stream(stream_level, bytes, from, count, crc));
        block b;
        b.data = std::move(d.data);
        b.ok = d.ok;
        return b;
      }));
      drop_input(marker);
    }
    if (end) {
      markers_done = true;
      // The end marker and the stored CRC take 48 + 32 bits; adding 7 rounds up to whole bytes.
      if (!have_bytes((marker + 80 + 7) / 8)) {
        unusual = true;
        return;
      }
      stored_combined_crc = word_at(marker + 48, 32);
      end_found = true;
      return;
    }
    block_start = marker;
    have_block_start = true;
  }
}

ssize_t bz_blocks::read(void* buffer, size_t len) {
  if (failed)
    return -1;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < len) {
    if (current_offset == current.data.size()) {
      if (finished)
        break;
      find_blocks();
      if (pending.empty()) {
        // Reached only after the queued blocks have been delivered, so a problem found early by
        // the search surfaces here, after the good data before it. Bytes from earlier reads are
        // already with the caller by then.
        if (unusual || !end_found || combined_crc != stored_combined_crc) {
          failed = true;
          return -1;
        }
        finished = true;
        break;
      }
      // Waits for the oldest block even if later ones are done, which keeps the output in order.
      current = pending.front().get();
      pending.pop_front();
      current_offset = 0;
      if (!current.ok) {
        failed = true;
        return -1;
      }
      // Refills the freed place at once, so decoding goes on while the caller uses this block.
      find_blocks();
      continue;
    }
    size_t part = current.data.size() - current_offset;
    if (part > len - done)
      part = len - done;
    memcpy(out + done, current.data.data() + current_offset, part);
    current_offset += part;
    done += part;
  }
  return ssize_t(done);
}
