// The in-memory stream.
#include <gtest/gtest.h>

#include "streams/io_stream_memory.h"

// The second part reads from inside the first write: from offset 2 only 8 - 2 = 6 bytes remain, so
// asking for 10 returns 6, and they span both writes without a gap.
TEST(MemoryStream, WritesAreReadBackAcrossChunks) {
  io_stream_memory stream;
  EXPECT_EQ(stream.write("abc", 3), 3);
  EXPECT_EQ(stream.write("defgh", 5), 5);
  EXPECT_EQ(stream.write("", 0), 0);
  EXPECT_EQ(stream.get_size(), 8u);
  EXPECT_EQ(stream.tell(), 8);
  char buffer[20] = {};
  EXPECT_EQ(stream.read(buffer, 10), 0) << "the cursor is at the end after writing";

  EXPECT_EQ(stream.seek(2, SEEK_SET), 0);
  EXPECT_EQ(stream.tell(), 2);
  EXPECT_EQ(stream.read(buffer, 10), 6);
  EXPECT_EQ(std::string(buffer, 6), "cdefgh");

  // A seek past the end succeeds but is clamped to the size: 20 becomes 8, where a read returns 0.
  EXPECT_EQ(stream.seek(20, SEEK_SET), 0);
  EXPECT_EQ(stream.tell(), 8);
  EXPECT_EQ(stream.read(buffer, 10), 0);
}

TEST(MemoryStream, PeekLeavesTheCursor) {
  io_stream_memory stream;
  stream.write("ab", 2);
  stream.write("cd", 2);
  stream.seek(1, SEEK_SET);
  char buffer[4] = {};
  // The two peeked bytes come from different writes, "b" from the first and "c" from the second.
  EXPECT_EQ(stream.peek(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "bc");
  EXPECT_EQ(stream.tell(), 1);
  EXPECT_EQ(stream.read(buffer, 4), 3);
  EXPECT_EQ(std::string(buffer, 3), "bcd");
}

TEST(MemoryStream, SeekFromCurrentOrEndIsRefused) {
  io_stream_memory stream;
  stream.write("abcdef", 6);
  stream.seek(3, SEEK_SET);
  for (int whence : {SEEK_CUR, SEEK_END}) {
    EXPECT_EQ(stream.seek(0, whence), -1);
    // 22 is EINVAL. The read after the loop shows that a refused seek leaves the stream usable.
    EXPECT_EQ(stream.error(), 22);
    EXPECT_EQ(stream.tell(), 3) << "cursor unchanged";
  }
  char byte;
  EXPECT_EQ(stream.read(&byte, 1), 1);
  EXPECT_EQ(byte, 'd');
}

TEST(MemoryStream, KeepsTheModificationTime) {
  io_stream_memory stream;
  EXPECT_EQ(stream.get_mod_time(), 0u);
  EXPECT_EQ(stream.set_mod_time(1234), 0);
  EXPECT_EQ(stream.get_mod_time(), 1234u);
  EXPECT_EQ(stream.error(), 0);
}
