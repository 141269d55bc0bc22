// MD5 as described in RFC 1321, written for 32-bit words in little-endian order.
#include "streams/md5.h"

#include <cstring>
#include <stdexcept>

#include "startup/text.h"

// Computes MD5 digests incrementally and holds the finished 16 bytes for comparison or hex output.
// begin() creates a context, append() feeds it through update(), which runs transform() on each
// full 64-byte block, and finish() pads, writes the digest and drops the context. A context
// therefore exists only in the Accumulating state, and append() or finish() outside it raises.
// set() stores a ready digest instead.
struct md5_context {
  uint32_t state[4];
  uint64_t bit_count;
  unsigned char buffer[64];
};

namespace {

// Entry i belongs to step i of transform(), which takes the entries in order from 0 to 63.
const uint32_t sine_table[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n must be 1 to 31, since a shift by 32 is undefined; the steps use 4 to 23.
inline uint32_t rotate_left(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

// One step: a = b + ((a + f(b, c, d) + x + t) <<< s).
template <uint32_t (*F)(uint32_t, uint32_t, uint32_t)>
inline void step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t, int s) {
  // The sums must wrap modulo 2^32, which unsigned arithmetic guarantees.
  a = b + rotate_left(a + F(b, c, d) + x + t, s);
}

// A 1 bit in b selects c's bit (d ^ c ^ d = c) and a 0 bit selects d's, in three operations
// instead of four.
inline uint32_t round_f(uint32_t b, uint32_t c, uint32_t d) {
  return d ^ (b & (c ^ d)); // (b & c) | (~b & d)
}
inline uint32_t round_g(uint32_t b, uint32_t c, uint32_t d) {
  return c ^ (d & (b ^ c)); // (b & d) | (c & ~d)
}
inline uint32_t round_h(uint32_t b, uint32_t c, uint32_t d) {
  return b ^ c ^ d;
}
inline uint32_t round_i(uint32_t b, uint32_t c, uint32_t d) {
  return c ^ (b | ~d);
}

void transform(uint32_t state[4], const unsigned char block[64]) {
  uint32_t x[16];
  // Built from single bytes, so neither the machine's byte order nor the alignment of block
  // matters: bytes 01 02 03 04 give 0x04030201.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 |
           uint32_t(block[i * 4 + 2]) << 16 | uint32_t(block[i * 4 + 3]) << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // The 64 steps written out: constant shifts and word indices.
  step<round_f>(a, b, c, d, x[0], sine_table[0], 7);
  // The roles rotate from step to step, and each step uses the word the one before it has just
  // changed, so the order is fixed.
  step<round_f>(d, a, b, c, x[1], sine_table[1], 12);
  step<round_f>(c, d, a, b, x[2], sine_table[2], 17);
  step<round_f>(b, c, d, a, x[3], sine_table[3], 22);
  step<round_f>(a, b, c, d, x[4], sine_table[4], 7);
  step<round_f>(d, a, b, c, x[5], sine_table[5], 12);
  step<round_f>(c, d, a, b, x[6], sine_table[6], 17);
  step<round_f>(b, c, d, a, x[7], sine_table[7], 22);
  step<round_f>(a, b, c, d, x[8], sine_table[8], 7);
  step<round_f>(d, a, b, c, x[9], sine_table[9], 12);
  step<round_f>(c, d, a, b, x[10], sine_table[10], 17);
  step<round_f>(b, c, d, a, x[11], sine_table[11], 22);
  step<round_f>(a, b, c, d, x[12], sine_table[12], 7);
  step<round_f>(d, a, b, c, x[13], sine_table[13], 12);
  step<round_f>(c, d, a, b, x[14], sine_table[14], 17);
  step<round_f>(b, c, d, a, x[15], sine_table[15], 22);

  // Second round: the word index starts at 1 and grows by 5 modulo 16 (1, 6, 11, 0).
  step<round_g>(a, b, c, d, x[1], sine_table[16], 5);
  step<round_g>(d, a, b, c, x[6], sine_table[17], 9);
  step<round_g>(c, d, a, b, x[11], sine_table[18], 14);
  step<round_g>(b, c, d, a, x[0], sine_table[19], 20);
  step<round_g>(a, b, c, d, x[5], sine_table[20], 5);
  step<round_g>(d, a, b, c, x[10], sine_table[21], 9);
  step<round_g>(c, d, a, b, x[15], sine_table[22], 14);
  step<round_g>(b, c, d, a, x[4], sine_table[23], 20);
  step<round_g>(a, b, c, d, x[9], sine_table[24], 5);
  step<round_g>(d, a, b, c, x[14], sine_table[25], 9);
  step<round_g>(c, d, a, b, x[3], sine_table[26], 14);
  step<round_g>(b, c, d, a, x[8], sine_table[27], 20);
  step<round_g>(a, b, c, d, x[13], sine_table[28], 5);
  step<round_g>(d, a, b, c, x[2], sine_table[29], 9);
  step<round_g>(c, d, a, b, x[7], sine_table[30], 14);
  step<round_g>(b, c, d, a, x[12], sine_table[31], 20);

  // Third round: the index starts at 5 and grows by 3 (5, 8, 11, 14, 1).
  step<round_h>(a, b, c, d, x[5], sine_table[32], 4);
  step<round_h>(d, a, b, c, x[8], sine_table[33], 11);
  step<round_h>(c, d, a, b, x[11], sine_table[34], 16);
  step<round_h>(b, c, d, a, x[14], sine_table[35], 23);
  step<round_h>(a, b, c, d, x[1], sine_table[36], 4);
  step<round_h>(d, a, b, c, x[4], sine_table[37], 11);
  step<round_h>(c, d, a, b, x[7], sine_table[38], 16);
  step<round_h>(b, c, d, a, x[10], sine_table[39], 23);
  step<round_h>(a, b, c, d, x[13], sine_table[40], 4);
  step<round_h>(d, a, b, c, x[0], sine_table[41], 11);
  step<round_h>(c, d, a, b, x[3], sine_table[42], 16);
  step<round_h>(b, c, d, a, x[6], sine_table[43], 23);
  step<round_h>(a, b, c, d, x[9], sine_table[44], 4);
  step<round_h>(d, a, b, c, x[12], sine_table[45], 11);
  step<round_h>(c, d, a, b, x[15], sine_table[46], 16);
  step<round_h>(b, c, d, a, x[2], sine_table[47], 23);

  // Fourth round: the index starts at 0 and grows by 7 (0, 7, 14, 5).
  step<round_i>(a, b, c, d, x[0], sine_table[48], 6);
  step<round_i>(d, a, b, c, x[7], sine_table[49], 10);
  step<round_i>(c, d, a, b, x[14], sine_table[50], 15);
  step<round_i>(b, c, d, a, x[5], sine_table[51], 21);
  step<round_i>(a, b, c, d, x[12], sine_table[52], 6);
  step<round_i>(d, a, b, c, x[3], sine_table[53], 10);
  step<round_i>(c, d, a, b, x[10], sine_table[54], 15);
  step<round_i>(b, c, d, a, x[1], sine_table[55], 21);
  step<round_i>(a, b, c, d, x[8], sine_table[56], 6);
  step<round_i>(d, a, b, c, x[15], sine_table[57], 10);
  step<round_i>(c, d, a, b, x[6], sine_table[58], 15);
  step<round_i>(b, c, d, a, x[13], sine_table[59], 21);
  step<round_i>(a, b, c, d, x[4], sine_table[60], 6);
  step<round_i>(d, a, b, c, x[11], sine_table[61], 10);
  step<round_i>(c, d, a, b, x[2], sine_table[62], 15);
  step<round_i>(b, c, d, a, x[9], sine_table[63], 21);
  // Adding to the previous state chains the blocks, so they must be processed in message order.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void update(md5_context& ctx, const unsigned char* data, size_t count) {
  // Bytes waiting in buffer, taken before bit_count grows: after 70 bytes, 560 / 8 % 64 = 6.
  size_t used = size_t(ctx.bit_count / 8 % 64);
  ctx.bit_count += uint64_t(count) * 8;
  if (used) {
    // Fills up the waiting block first: with 60 bytes waiting and 10 new, 4 complete it and 6 are
    // left for the copy at the end.
    size_t take = 64 - used < count ? 64 - used : count;
    memcpy(ctx.buffer + used, data, take);
    data += take;
    count -= take;
    if (used + take < 64)
      return;
    transform(ctx.state, ctx.buffer);
  }
  for (; count >= 64; data += 64, count -= 64)
    transform(ctx.state, data);
  memcpy(ctx.buffer, data, count);
}

void final(md5_context& ctx, unsigned char digest[16]) {
  unsigned char length[8];
  // Saved before padding, because update() counts the padding bytes too. The low byte goes first.
  for (int i = 0; i < 8; ++i)
    length[i] = (unsigned char)(ctx.bit_count >> (8 * i));
  static const unsigned char padding[64] = {0x80};
  size_t used = size_t(ctx.bit_count / 8 % 64);
  // Pads to 56 modulo 64, leaving 8 bytes for the length. With 3 bytes used, 53 are added; with 60
  // used, 60 are, which spills into a second block. Even with 55 used, the 0x80 byte is added.
  update(ctx, padding, used < 56 ? 56 - used : 120 - used);
  // Completes the block exactly, so update() runs the last transform() and nothing is left
  // waiting.
  update(ctx, length, 8);
  for (int i = 0; i < 16; ++i)
    digest[i] = (unsigned char)(ctx.state[i / 4] >> (8 * (i % 4)));
}

} // namespace

MD5Sum::MD5Sum() : state(Empty), digest{} {}

MD5Sum::MD5Sum(const MD5Sum& other) : state(other.state), digest{} {
  memcpy(digest, other.digest, sizeof digest);
  // A copy taken while accumulating gets its own context, so both objects can go on separately.
  if (other.context)
    context.reset(new md5_context(*other.context));
}

MD5Sum& MD5Sum::operator=(const MD5Sum& other) {
  if (this != &other) {
    state = other.state;
    memcpy(digest, other.digest, sizeof digest);
    context.reset(other.context ? new md5_context(*other.context) : nullptr);
  }
  return *this;
}

MD5Sum::~MD5Sum() = default;

void MD5Sum::set(const unsigned char source[16]) {
  memcpy(digest, source, sizeof digest);
  // Abandons a running accumulation; append() then raises until begin() is called.
  context.reset();
  state = Set;
}

void MD5Sum::begin() {
  // Replaces any earlier context, so begin() restarts from any state. The old digest bytes stay
  // until finish() or set().
  context.reset(new md5_context{{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, 0, {}});
  state = Accumulating;
}

void MD5Sum::append(const unsigned char* data, size_t count) {
  // In other states there is no context to update. Thrown as a pointer, so the handler must catch
  // std::logic_error*.
  if (state != Accumulating)
    throw new std::logic_error(
        "MD5Sum::append() called on an object not in the 'Accumulating' state");
  update(*context, data, count);
}

void MD5Sum::finish() {
  if (state != Accumulating)
    throw new std::logic_error(
        "MD5Sum::finish() called on an object not in the 'Accumulating' state");
  final(*context, digest);
  context.reset();
  state = Set;
}

bool MD5Sum::operator==(const MD5Sum& other) const {
  // An operand without a finished digest raises instead of comparing as unequal.
  if (state != Set || other.state != Set)
    throw new std::logic_error("MD5Sum comparison attempted on operands not in the 'Set' state");
  return memcmp(digest, other.digest, sizeof digest) == 0;
}

std::string MD5Sum::hex() const {
  return hex_of(digest, sizeof digest);
}
