// The log with several threads writing at once: every entry whole and in
// its thread's order, and a block's entries together.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "startup/log.h"

namespace {

// "w<writer> n<number>" without the time stamp of a normal entry.
bool parse_line(const LogEntry& entry, int& writer, int& number) {
  std::string text = entry.text;
  if (entry.level == LOG_NORMAL)
    text = text.substr(20); // "YYYY/MM/DD HH:MM:SS "
  char rest = 0;
  return sscanf(text.c_str(), "w%d n%d%c", &writer, &number, &rest) == 2;
}

// Entries written in several pieces each, at both levels, by `writers`
// threads at once; some threads write theirs inside a block.
void write_at_once(LogFile& log, int writers, int per_writer, bool blocks) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      ++ready;
      while (ready < writers)
        std::this_thread::yield();
      std::unique_ptr<LogBlock> block(blocks && w % 2 ? new LogBlock(log) : nullptr);
      for (int n = 0; n < per_writer; ++n)
        log.log(n % 3 ? LOG_DETAIL : LOG_NORMAL) << "w" << w << " n" << n << end_entry;
    });
  for (std::thread& thread : threads)
    thread.join();
}

TEST(LogThreads, EntriesOfWritersAtOnceAreWholeAndInTheirOrder) {
  LogFile log;
  const int writers = 8, per_writer = 400;
  write_at_once(log, writers, per_writer, false);
  const std::vector<LogEntry>& entries = log.entries();
  ASSERT_EQ(entries.size(), size_t(writers * per_writer));
  std::map<int, int> next; // writer: the number its next entry must have
  for (const LogEntry& entry : entries) {
    int writer = -1, number = -1;
    ASSERT_TRUE(parse_line(entry, writer, number)) << entry.text;
    EXPECT_EQ(entry.level, number % 3 ? LOG_DETAIL : LOG_NORMAL) << entry.text;
    EXPECT_EQ(number, next[writer]++) << entry.text;
  }
}

TEST(LogThreads, ABlockIsAppendedWholeWhateverOthersLogMeanwhile) {
  LogFile log;
  const int writers = 6, per_writer = 300;
  write_at_once(log, writers, per_writer, true);
  const std::vector<LogEntry>& entries = log.entries();
  ASSERT_EQ(entries.size(), size_t(writers * per_writer));
  // The entries of a writer with a block (odd numbers) follow each other.
  for (size_t i = 0; i < entries.size(); ++i) {
    int writer = -1, number = -1;
    ASSERT_TRUE(parse_line(entries[i], writer, number)) << entries[i].text;
    if (writer % 2 == 0 || number != 0)
      continue;
    ASSERT_LE(i + per_writer, entries.size());
    for (int n = 1; n < per_writer; ++n) {
      int next_writer = -1, next_number = -1;
      ASSERT_TRUE(parse_line(entries[i + n], next_writer, next_number));
      ASSERT_EQ(next_writer, writer) << "block of writer " << writer << " broken at " << n;
      ASSERT_EQ(next_number, n);
    }
  }
}

TEST(LogThreads, BlocksGoInAsTheyCloseAndLinesOutsideThemAtOnce) {
  LogFile log;
  std::unique_ptr<LogBlock> first(new LogBlock(log));
  log.log(LOG_DETAIL) << "first a" << end_entry;
  std::thread([&] {
    LogBlock second(log);
    log.log(LOG_DETAIL) << "second a" << end_entry;
    std::thread([&] { log.log(LOG_DETAIL) << "free" << end_entry; }).join();
    log.log(LOG_DETAIL) << "second b" << end_entry;
  }).join();
  log.log(LOG_DETAIL) << "first b" << end_entry;
  LogBlock inner(log); // nested: the outer block holds its lines
  log.log(LOG_DETAIL) << "first c" << end_entry;
  inner.close();
  EXPECT_EQ(log.entries().size(), 3u) << "the first block still holds its lines";
  first.reset();
  std::vector<std::string> texts;
  for (const LogEntry& entry : log.entries())
    texts.push_back(entry.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"free", "second a", "second b", "first a", "first b",
                                             "first c"}));
}

} // namespace
