/*
 * Decompresses gzip and bzip2 data held in memory and checks the bytes, read results and error
 * codes, from the choice by magic bytes to cut and damaged input. Most tests pack a pattern with
 * gzip_of or bzip2_of, wrap it with memory_of and hand it to compress::decompress. A decompressor
 * that comes back takes over the inner stream, while a null result leaves it to the caller to
 * delete. The last test replays identical reads with read-ahead on and off and compares the two
 * transcripts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "formats_support.h"
#include "streams/compress.h"
#include "streams/compress_bz.h"
#include "streams/compress_gz.h"

namespace {

// Reads through compress::decompress; empty string when not recognised.
std::string decompressed(const std::string& bytes, size_t chunk = 16384) {
  io_stream* inner = memory_of(bytes);
  std::unique_ptr<compress> stream(compress::decompress(inner));
  // On null the inner stream still belongs to this function; on success the decompressor owns it
  // and must be the only one to free it.
  if (!stream) {
    delete inner;
    return "(not compressed)";
  }
  std::string data = read_all(stream.get(), chunk);
  // read_all stops on 0 and on a negative result alike, so only the error code tells a complete
  // read from a failed one.
  EXPECT_EQ(stream->error(), 0);
  return data;
}

// Lowest byte first, the order of the numbers in a gzip trailer: 99 becomes 63 00 00 00 in hex.
std::string little_endian(unsigned long value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i)
    bytes += char(value >> (8 * i));
  return bytes;
}

} // namespace

TEST(Decompress, ChoosesByMagicAndLeavesOtherDataAlone) {
  std::string data = pattern(1000);
  io_stream* gz_inner = memory_of(gzip_of(data));
  std::unique_ptr<compress> gz(compress::decompress(gz_inner));
  EXPECT_NE(dynamic_cast<compress_gz*>(gz.get()), nullptr);
  io_stream* bz_inner = memory_of(bzip2_of(data));
  std::unique_ptr<compress> bz(compress::decompress(bz_inner));
  EXPECT_NE(dynamic_cast<compress_bz*>(bz.get()), nullptr);

  // Near misses: nothing at all, one byte of the gzip magic, "BZ" without the rest of a bzip2
  // header, and a second byte of 0x8c where gzip has 0x8b.
  for (const std::string& other :
       {std::string("ustar data, not compressed"), std::string(), std::string("\x1f"),
        std::string("BZ"), std::string("\x1f\x8c rest")}) {
    io_stream* inner = memory_of(other);
    EXPECT_EQ(compress::decompress(inner), nullptr) << other;
    // Probing for the magic has to look at bytes without moving the position, or the start of
    // plain data would be lost here.
    EXPECT_EQ(read_all(inner), other) << "nothing consumed";
    delete inner;
  }
  // gzip magic with a method other than deflate is refused.
  std::string bad_method = gzip_of(data);
  // Byte 2 of a gzip header names the method, and deflate is 8.
  bad_method[2] = 7;
  EXPECT_EQ(decompressed(bad_method), "(not compressed)");
}

TEST(CompressGz, RoundTripInAnyReadSize) {
  // The pattern hardly compresses; the run of 50000 equal bytes is what makes the size check below
  // hold.
  std::string data = pattern(100000) + std::string(50000, 'z');
  std::string gz = gzip_of(data);
  EXPECT_LT(gz.size(), data.size());
  // One byte at a time forces the decoder to keep its state between calls, and 200000 asks for
  // more than the 150000 bytes there are.
  for (size_t chunk : {1, 511, 512, 16384, 200000})
    EXPECT_TRUE(decompressed(gz, chunk) == data) << "chunk " << chunk;
  // Written in many small pieces and at the default level: same data back.
  std::string out;
  {
    // No close call exists here: destroying the writer at the end of the scope completes the gzip
    // data, so out may be read only after it.
    compress_gz writer(new string_sink(out), "w");
    // 150000 bytes make 450 pieces of 333 and a last one of 150, which is why the length is
    // clamped.
    for (size_t i = 0; i < data.size(); i += 333)
      writer.write(data.data() + i, std::min<size_t>(333, data.size() - i));
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing all the binary data.
  EXPECT_TRUE(decompressed(out) == data);
}

TEST(CompressGz, EmptyFileListIsTwentyBytes) {
  // Ten header bytes, two for an empty deflate block, four of CRC and four of length make 20. The
  // explicit length is needed because the literal contains zero bytes.
  EXPECT_EQ(gzip_of("", "w9"),
            std::string("\x1f\x8b\x08\0\0\0\0\0\0\x0b\x03\0\0\0\0\0\0\0\0\0", 20));
}

TEST(CompressGz, HeaderFlagsAreSkipped) {
  std::string data = "flagged member\n";
  std::string plain = gzip_of(data);
  // Flags 0x1e = 0x02 + 0x04 + 0x08 + 0x10 announce a header CRC, an extra field, a name and a
  // comment. The format fixes their order as extra, name, comment, CRC, so the appends below must
  // keep it.
  std::string header("\x1f\x8b\x08\x1e\0\0\0\0\0\x03", 10);
  header += std::string("\x03\0xyz", 5);    // extra field of 3 bytes
  header += std::string("name.txt\0", 9);   // file name
  header += std::string("a comment\0", 10); // comment
  header += std::string("\xab\xcd", 2);     // header CRC
  // The plain data has no optional fields, so dropping 10 bytes removes exactly its own header and
  // keeps the deflate data and trailer.
  EXPECT_EQ(decompressed(header + plain.substr(10)), data);
  std::string reserved = plain;
  // The defined flags end at 0x10; 0x20 is a reserved bit, and a header with it set is not
  // accepted as gzip.
  reserved[3] = char(0x20);
  EXPECT_EQ(decompressed(reserved), "(not compressed)");
}

TEST(CompressGz, ConcatenatedMembersAndTrailingBytes) {
  std::string first = pattern(70000, 1), second = pattern(30000, 2);
  std::string both = gzip_of(first) + gzip_of(second);
  // 70000 is a multiple of none of these sizes, so a request straddles the border between the
  // members; 100000 asks for both at once.
  for (size_t chunk : {4096, 16384, 100000})
    EXPECT_TRUE(decompressed(both, chunk) == first + second) << "chunk " << chunk;
  // Bytes after the last member that are not gzip come out unchanged.
  EXPECT_TRUE(decompressed(gzip_of(first) + "tail bytes") == first + "tail bytes");
  // A lone 0x1f is half of the gzip magic: the reader must notice that the input ends there and
  // pass the byte on.
  EXPECT_TRUE(decompressed(gzip_of(first) + "\x1f") == first + "\x1f");
}

TEST(CompressGz, WrongCrcFailsAfterDeliveringTheMember) {
  std::string data = pattern(1000);
  std::string gz = gzip_of(data);
  // The trailer is the last 8 bytes, CRC before length, so this flips a bit in the CRC and leaves
  // the deflate data intact.
  gz[gz.size() - 8] ^= 1;
  io_stream* inner = memory_of(gz);
  std::unique_ptr<compress> stream(compress::decompress(inner));
  ASSERT_TRUE(stream);
  char buffer[4096];
  // The buffer has room beyond the 1000 bytes, yet this read still reports them; the failure is
  // held back for the next read.
  EXPECT_EQ(stream->read(buffer, sizeof buffer), 1000);
  EXPECT_EQ(std::string(buffer, 1000), data);
  EXPECT_EQ(stream->read(buffer, sizeof buffer), -1);
  // -3 is the value of zlib's Z_DATA_ERROR.
  EXPECT_EQ(stream->error(), -3);
}

TEST(CompressGz, CutShortIsAnError) {
  std::string data = pattern(50000);
  std::string gz = gzip_of(data);
  // Dropping 6 bytes leaves all the deflate data and 2 of the 8 trailer bytes. The whole content
  // may then be delivered before the error, hence the "less or equal" below.
  for (size_t keep : {gz.size() / 2, gz.size() - 6}) {
    io_stream* inner = memory_of(gz.substr(0, keep));
    std::unique_ptr<compress> stream(compress::decompress(inner));
    ASSERT_TRUE(stream);
    std::string got = read_all(stream.get());
    EXPECT_NE(stream->error(), 0) << "kept " << keep;
    EXPECT_LE(got.size(), data.size());
  }
}

TEST(CompressGz, ValidMembersWithLengthMismatchStillRead) {
  // The trailer's length field is not checked.
  std::string gz = gzip_of("abc");
  // The true length 3 becomes 99, while the CRC in front of it stays right.
  gz.replace(gz.size() - 4, 4, little_endian(99));
  EXPECT_EQ(decompressed(gz), "abc");
}

TEST(CompressGz, RefusedWritesAreReportedAndNoTrailerFollows) {
  std::string out;
  // The counter is static and shared by all sinks, so earlier tests have already raised it.
  string_sink::write_calls = 0;
  {
    compress_gz writer(new string_sink(out, true), "w9");
    // The constructor writes the header itself, so a refusing sink shows as an error before the
    // first write.
    EXPECT_EQ(writer.error(), -1);
    writer.write("data", 4);
  }
  EXPECT_EQ(string_sink::write_calls, 1) << "only the header was attempted";
  compress_gz reader(memory_of(""), "w");
  char byte;
  EXPECT_EQ(reader.read(&byte, 1), -2);
}

TEST(Decompressors, PeekedBytesComeFirst) {
  std::string data = pattern(5000);
  for (const std::string& packed : {gzip_of(data), bzip2_of(data)}) {
    io_stream* inner = memory_of(packed);
    std::unique_ptr<compress> stream(compress::decompress(inner));
    ASSERT_TRUE(stream);
    char peeked[512];
    ASSERT_EQ(stream->peek(peeked, 512), 512);
    EXPECT_EQ(std::string(peeked, 512), data.substr(0, 512));
    // A second, shorter peek must start at the same byte as the first, since peeking consumes
    // nothing.
    ASSERT_EQ(stream->peek(peeked, 3), 3);
    std::string got;
    // The third read covers bytes 200 to 599: 312 come from the 512 already peeked and 88 must be
    // freshly decoded, all in one full answer.
    for (size_t n : {100, 100, 400}) {
      char buffer[400];
      ASSERT_EQ(stream->read(buffer, n), ssize_t(n));
      got.append(buffer, n);
    }
    EXPECT_EQ(got, data.substr(0, 600));
    EXPECT_TRUE(got + read_all(stream.get(), 999) == data);
  }
}

TEST(CompressBz, ReadsToACleanEnd) {
  std::string data = pattern(300000) + std::string(100000, 'q');
  std::string bz = bzip2_of(data);
  for (size_t chunk : {1000, 16384, 500000})
    EXPECT_TRUE(decompressed(bz, chunk) == data) << "chunk " << chunk;
  // Reads after the end keep answering 0 without an error.
  io_stream* inner = memory_of(bzip2_of("x"));
  std::unique_ptr<compress> stream(compress::decompress(inner));
  char buffer[16];
  EXPECT_EQ(stream->read(buffer, sizeof buffer), 1);
  EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);
  EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);
  EXPECT_EQ(stream->error(), 0);
}

TEST(CompressBz, CutShortAndCorruptData) {
  std::string data = pattern(200000);
  std::string bz = bzip2_of(data);
  io_stream* inner = memory_of(bz.substr(0, bz.size() / 2));
  std::unique_ptr<compress> cut(compress::decompress(inner));
  ASSERT_TRUE(cut);
  std::string got = read_all(cut.get());
  EXPECT_LT(got.size(), data.size());
  // A cut gives the positive 5, while the damage below gives a negative code, so the two can be
  // told apart.
  EXPECT_EQ(cut->error(), 5);
  char byte;
  // After a failure reads keep answering -1, never the 0 of a clean end.
  EXPECT_EQ(cut->read(&byte, 1), -1);

  std::string corrupt = bz;
  // The damage starts far behind the magic, so the stream is still recognised and fails only while
  // being read.
  for (size_t i = 100; i < 200; ++i)
    corrupt[i] = char(~corrupt[i]);
  inner = memory_of(corrupt);
  std::unique_ptr<compress> bad(compress::decompress(inner));
  ASSERT_TRUE(bad);
  read_all(bad.get());
  EXPECT_LT(bad->error(), 0) << "a libbz2 data error code";
}

namespace {

// Everything a reader sees: per read its result, the error afterwards and
// the bytes, until a few reads past the first end or failure.
std::string transcript(const std::string& packed, const std::vector<size_t>& sizes, bool ahead) {
  compress::set_read_ahead(ahead);
  io_stream* inner = memory_of(packed);
  std::unique_ptr<compress> stream(compress::decompress(inner));
  if (!stream) {
    delete inner;
    return "(not compressed)";
  }
  std::string seen;
  char peeked[265];
  seen += "peek " + std::to_string(stream->peek(peeked, sizeof peeked)) + "\n";
  std::vector<char> buffer(1 << 20);
  int after_end = 0;
  // The cap on i bounds the run: with 1-byte reads at most the first 100000 bytes are compared.
  for (size_t i = 0; after_end < 3 && i < 100000; ++i) {
    size_t n = sizes[i % sizes.size()];
    ssize_t got = stream->read(buffer.data(), n);
    seen += std::to_string(got) + " " + std::to_string(stream->error()) + " ";
    if (got > 0)
      seen.append(buffer.data(), size_t(got));
    seen += "\n";
    // A short read counts as an end too. Testing got <= 0 first keeps -1 from being converted to a
    // huge size_t.
    if (got <= 0 || size_t(got) < n)
      ++after_end;
  }
  compress::set_read_ahead(true);
  return seen;
}

} // namespace

// Reading ahead on a thread must not change what any read returns: the same
// results, errors and bytes as the plain decoder, for intact, cut and
// damaged data, whatever the read sizes (including reads that end exactly
// where a bzip2 block or the data ends).
TEST(Decompressors, ReadingAheadAnswersEveryReadAsThePlainDecoder) {
  std::string data = pattern(450000) + std::string(70000, 'z') + pattern(30000, 2);
  std::string bz = bzip2_of(data, 1);
  std::string gz = gzip_of(data.substr(0, 300000)) + gzip_of(data.substr(300000));
  std::vector<std::string> inputs = {bz, gz, gz + "trailing bytes", gzip_of(""), bzip2_of("")};
  for (const std::string& packed : {bz, gz}) {
    // For gzip, 9 bytes less removes the 8-byte trailer and the last byte of deflate data.
    for (size_t cut : {packed.size() - 1, packed.size() - 9, packed.size() / 2, size_t(40)})
      inputs.push_back(packed.substr(0, cut));
    // For gzip, size() - 6 lies in the CRC and size() - 2 in the length, which is not checked.
    for (size_t at : {size_t(30), packed.size() / 3, packed.size() * 3 / 4, packed.size() - 6,
                      packed.size() - 2}) {
      std::string damaged = packed;
      damaged[at] = char(damaged[at] ^ 0x5a);
      inputs.push_back(damaged);
    }
  }
  std::vector<std::vector<size_t>> patterns = {
      {16384},    {512, 16384, 1536}, {1},      {65536},
      {65537, 3}, {1 << 20},          {100000}, {99981}}; // the bytes of one bzip2 block at level 1
  std::vector<size_t> mixed;
  unsigned x = 7;
  for (int i = 0; i < 200; ++i) {
    x = x * 1103515245u + 12345u;
    // Roughly two thirds of the sizes are multiples of 512 up to 20480, the others lie between 1
    // and 70000. Unsigned arithmetic wraps, so each run gets the same list.
    mixed.push_back(x % 3 ? 512 * (1 + (x >> 16) % 40) : 1 + (x >> 16) % 70000);
  }
  patterns.push_back(mixed);
  // 23 inputs times 9 patterns, each pair decoded twice.
  for (size_t i = 0; i < inputs.size(); ++i)
    for (size_t p = 0; p < patterns.size(); ++p)
      EXPECT_TRUE(transcript(inputs[i], patterns[p], true) ==
                  transcript(inputs[i], patterns[p], false))
          << "input " << i << ", read pattern " << p;
}
