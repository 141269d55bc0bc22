// Decompression on other threads, driven hard: readers dropped while their
// workers are busy, tar archives read through it whole, cut and damaged,
// and several readers at once. Every byte is checked against the data that
// was packed or against the plain decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats_support.h"
#include "streams/archive.h"
#include "streams/bz_blocks.h"
#include "streams/compress.h"
#include "tar_builders.h"

namespace {

// Packed data and how to read it: bzip2 blocks in parallel or with one
// decoder ahead (as on a single core).
struct packed {
  const char* name;
  std::string bytes;
  unsigned bz_threads;
};

std::vector<packed> packed_forms(const std::string& data) {
  size_t half = data.size() / 2;
  // 100 KB blocks: a few MB make many blocks to decode in parallel.
  std::string bz = bzip2_of(data, 1);
  return {{"gzip", gzip_of(data.substr(0, half)) + gzip_of(data.substr(half)), 8},
          {"bzip2 blocks", bz, 8},
          {"bzip2 in turn", bz, 0}};
}

// Restores the parallel bzip2 decoding a test turned off.
struct bz_threads_reset {
  ~bz_threads_reset() { bz_blocks::set_thread_limit(8); }
};

std::unique_ptr<compress> reader_of(const std::string& bytes) {
  io_stream* inner = memory_of(bytes);
  compress* stream = compress::decompress(inner);
  if (!stream)
    delete inner;
  return std::unique_ptr<compress>(stream);
}

// Read sizes from 1 byte to a little over the queue's chunk, in a fixed
// irregular order.
struct read_sizes {
  unsigned x;
  explicit read_sizes(unsigned seed) : x(seed) {}
  size_t next() {
    x = x * 1103515245u + 12345u;
    unsigned pick = (x >> 16) % 4;
    return pick == 0 ? 1 + (x >> 8) % 7 : pick == 1 ? 1 + (x >> 8) % 600 : 1 + (x >> 8) % 70000;
  }
};

// Names, contents and results of a whole pass over a tar archive, member
// data read in irregular sizes; the stream's error at the end.
std::string tar_transcript(const std::string& bytes, bool ahead) {
  compress::set_read_ahead(ahead);
  std::string seen;
  io_stream* inner = memory_of(bytes);
  io_stream* data = compress::decompress(inner);
  archive* tar = data ? open_archive(data) : nullptr;
  if (!tar) {
    delete (data ? data : inner);
    compress::set_read_ahead(true);
    return "(no archive)";
  }
  read_sizes sizes(11);
  std::vector<char> buffer(70000);
  for (std::string name; !(name = tar->next_member_name()).empty();) {
    seen += "member " + name + "\n";
    std::unique_ptr<io_stream> member(tar->open_member());
    ssize_t got;
    while ((got = member->read(buffer.data(), sizes.next())) > 0)
      seen.append(buffer.data(), size_t(got));
    seen += "\nend " + std::to_string(got) + "\n";
  }
  seen += "error " + std::to_string(data->error());
  delete tar;
  compress::set_read_ahead(true);
  return seen;
}

} // namespace

TEST(ReadAhead, ReadersDroppedAtAnyPointStopCleanly) {
  std::string data = pattern(1500000, 3);
  bz_threads_reset reset;
  for (const packed& form : packed_forms(data)) {
    bz_blocks::set_thread_limit(form.bz_threads);
    // 0: dropped right after a 1-byte peek starts the worker; others stop
    // in the first chunk, at chunk edges, further on (the worker waiting
    // for room or mid-block) and 1 short of the end.
    for (size_t stop : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537),
                        size_t(300000), size_t(1200000), data.size() - 1}) {
      std::unique_ptr<compress> stream = reader_of(form.bytes);
      ASSERT_TRUE(stream) << form.name;
      char first;
      ASSERT_EQ(stream->peek(&first, 1), 1);
      std::string got;
      std::vector<char> buffer(70000);
      read_sizes sizes{unsigned(stop)};
      while (got.size() < stop) {
        size_t want = std::min(sizes.next(), stop - got.size());
        ssize_t n = stream->read(buffer.data(), want);
        ASSERT_EQ(n, ssize_t(want)) << form.name << " at " << got.size();
        got.append(buffer.data(), want);
      }
      EXPECT_TRUE(got == data.substr(0, stop)) << form.name << " stopped at " << stop;
      EXPECT_EQ(stream->error(), 0);
    }
  }
}

TEST(ReadAhead, TarArchivesReadAsWithThePlainDecoder) {
  std::string members;
  std::string expected;
  size_t sizes[] = {0, 1, 511, 512, 513, 65536, 150001, 7, 400000, 99999, 3, 250000};
  for (size_t i = 0; i < sizeof sizes / sizeof *sizes; ++i) {
    std::string name = "usr/share/m" + std::to_string(i);
    std::string content = pattern(sizes[i], unsigned(i) + 20);
    members += tar_member(name, content);
    expected += "member " + name + "\n" + content + "\nend 0\n";
  }
  std::string tar = members + tar_end;
  bz_threads_reset reset;
  for (const packed& form : packed_forms(tar)) {
    bz_blocks::set_thread_limit(form.bz_threads);
    EXPECT_TRUE(tar_transcript(form.bytes, true) == expected + "error 0") << form.name;
    // Cut and damaged, the reader fails where and as the plain decoder does.
    std::string damaged = form.bytes;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x21);
    for (const std::string& bad : {form.bytes.substr(0, form.bytes.size() * 3 / 5), damaged}) {
      std::string ahead = tar_transcript(bad, true);
      EXPECT_TRUE(ahead == tar_transcript(bad, false)) << form.name;
      EXPECT_FALSE(ahead == expected + "error 0") << form.name << ": fault unnoticed";
    }
  }
}

TEST(ReadAhead, SeveralReadersAtOnce) {
  std::string data = pattern(800000, 5);
  std::vector<packed> forms = packed_forms(data);
  forms.pop_back(); // the thread limit is process-wide: the default here
  const int readers = 4;
  std::vector<std::string> failures(readers);
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; ++r)
    threads.emplace_back([&, r] {
      for (int round = 0; round < 3; ++round)
        for (const packed& form : forms) {
          std::unique_ptr<compress> stream = reader_of(form.bytes);
          std::string got = stream ? read_all(stream.get(), 1000 + 7919 * size_t(r)) : "";
          if (got != data || !stream || stream->error())
            failures[size_t(r)] += std::string(form.name) + " ";
        }
    });
  for (std::thread& thread : threads)
    thread.join();
  for (int r = 0; r < readers; ++r)
    EXPECT_EQ(failures[size_t(r)], "") << "reader " << r;
}
