// URL dispatch, the URL operations across providers, copy and gets.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "streams/fixtures.h"
#include "streams/io_stream.h"
#include "streams/io_stream_memory.h"
#include "streams/mount.h"

using namespace fixtures;

namespace {

// The text of the invalid-argument error that `action` raises ("" if none).
template <class F> std::string raised(F action) {
  // The error is thrown as a pointer, so the handler owns it and must copy the text before
  // deleting it. Exceptions of other types pass through and fail the test.
  try {
    action();
  } catch (std::invalid_argument* error) {
    std::string text = error->what();
    delete error;
    return text;
  }
  return "";
}

std::unique_ptr<io_stream_memory> memory_with(const std::string& content) {
  auto stream = std::make_unique<io_stream_memory>();
  if (!content.empty())
    stream->write(content.data(), content.size());
  // Rewinds after writing, so that the caller's first read starts at the beginning.
  stream->seek(0, SEEK_SET);
  return stream;
}

std::string slurp(io_stream& stream) {
  std::string content;
  char buffer[1000];
  ssize_t count;
  // Starts at the stream's current position, and a negative count ends the loop just as the end of
  // the data does.
  while ((count = stream.read(buffer, sizeof buffer)) > 0)
    content.append(buffer, count);
  return content;
}

} // namespace

TEST(Dispatch, SchemeIsMatchedIgnoringCase) {
  TempDir dir;
  write_file(dir / "x.txt", "hello");
  for (const char* scheme : {"file://", "FILE://", "File://"}) {
    std::unique_ptr<io_stream> stream(io_stream::open(scheme + (dir / "x.txt"), "rb"));
    ASSERT_NE(stream, nullptr) << scheme;
    EXPECT_EQ(slurp(*stream), "hello") << scheme;
    EXPECT_EQ(io_stream::exists(scheme + (dir / "x.txt")), 1) << scheme;
  }
  // With a known scheme, a missing file is an ordinary 0 and not an exception.
  EXPECT_EQ(io_stream::exists("file://" + (dir / "missing")), 0);
}

TEST(Dispatch, UnknownOrTooShortUrlRaisesSchemeError) {
  for (std::string url :
       {"file://a", "frxfile:/", "", "http://host/file.txt", "c:\\dir\\file.txt"}) {
    std::string expected = "URL Scheme for '" + url + "' not registered!";
    EXPECT_EQ(raised([&] { io_stream::open(url, "rb"); }), expected);
    EXPECT_EQ(raised([&] { io_stream::exists(url); }), expected);
    EXPECT_EQ(raised([&] { io_stream::remove(url); }), expected);
    EXPECT_EQ(raised([&] { io_stream::make_path(PATH_TO_DIR, url); }), expected);
  }
  // Operations on two URLs look up both schemes: here the source is known and the target is not,
  // and in the link call below it is the first URL that fails.
  EXPECT_EQ(raised([] { io_stream::move("file://C:/x/from", "nosuch://to/x"); }),
            "URL Scheme for 'nosuch://to/x' not registered!");
  EXPECT_EQ(
      raised([] { io_stream::mklink("bad://link/x/y", "file://C:/target", IO_STREAM_SYMLINK); }),
      "URL Scheme for 'bad://link/x/y' not registered!");
}

TEST(Dispatch, DuplicatePrefixIsRefusedAndTheFirstStays) {
  struct Dummy : IOStreamProvider {
    int exists(const std::string&) const override { return 7; }
    int remove(const std::string&) const override { return 7; }
    int mklink(const std::string&, const std::string&, link_kind) const override { return 7; }
    io_stream* open(const std::string&, const std::string&) const override { return nullptr; }
    int move(const std::string&, const std::string&) const override { return 7; }
    int make_path(path_kind, const std::string&) const override { return 7; }
  } dummy;
  EXPECT_EQ(raised([&] { io_stream::register_provider(dummy, "file://"); }),
            "urlPrefix already registered!");
  EXPECT_EQ(io_stream::exists("file://C:/no/such/file/here"), 0);
}

TEST(Dispatch, LinkingAcrossProvidersIsRefusedAfterLogging) {
  LogWatch watch;
  EXPECT_EQ(raised([] {
              io_stream::mklink("file://C:/x/link", "frxfile:///usr/bin/target", IO_STREAM_SYMLINK);
            }),
            "Attempt to link across url providers.");
  // The attempt is logged before the exception is thrown, so the entry is there although the call
  // failed.
  EXPECT_EQ(
      watch.count_containing("io_stream::mklink (file://C:/x/link->frxfile:///usr/bin/target)"), 1);
}

class MoveAcrossProviders : public ::testing::Test {
protected:
  void SetUp() override {
    CreateDirectoryA((dir / "root").c_str(), nullptr);
    add_mount("/", dir / "root", false, false);
  }
  TempDir dir;
  // Members are built before SetUp runs, so add_mount already works with the private key.
  PrivateMounts mounts;
};

TEST_F(MoveAcrossProviders, CopiesThenDeletesTheSource) {
  // 40003 bytes take two full copy blocks of 16384 and a partial one of 7235; the different ending
  // shows that the last part arrived.
  write_file(dir / "from.bin", std::string(40000, 'z') + "end");
  EXPECT_EQ(io_stream::move("file://" + (dir / "from.bin"), "frxfile:///to.bin"), 0);
  EXPECT_EQ(read_file(dir / "root\\to.bin"), std::string(40000, 'z') + "end");
  EXPECT_FALSE(file_exists(dir / "from.bin"));
}

TEST_F(MoveAcrossProviders, FailingSourceRemovesTheDestination) {
  LogWatch watch;
  std::string from = "file://" + (dir / "missing.bin");
  // The source cannot be opened, and no empty destination may be left behind.
  EXPECT_EQ(io_stream::move(from, "frxfile:///to.bin"), 1);
  EXPECT_FALSE(file_exists(dir / "root\\to.bin"));
  EXPECT_EQ(watch.count_containing("Failed copy of " + from + " to frxfile:///to.bin"), 1);
}

TEST_F(MoveAcrossProviders, SameProviderRenames) {
  write_file(dir / "root\\a", "A");
  EXPECT_EQ(io_stream::move("frxfile:///a", "frxfile:///b"), 0);
  EXPECT_EQ(read_file(dir / "root\\b"), "A");
  write_file(dir / "root\\c", "C");
  EXPECT_NE(io_stream::move("frxfile:///b", "frxfile:///c"), 0) << "destination exists";
}

TEST(Copy, EmptySourceWritesNothing) {
  auto from = memory_with("");
  io_stream_memory to;
  EXPECT_EQ(io_stream::copy(from.get(), &to), 0);
  EXPECT_EQ(to.get_size(), 0u);
  // A missing stream on either side gives -1, which tells it apart from the 0 of copying nothing.
  EXPECT_EQ(io_stream::copy(nullptr, &to), -1);
  EXPECT_EQ(io_stream::copy(from.get(), nullptr), -1);
}

TEST(Copy, MovesDataInBlocks) {
  // Records the size of every read asked of it.
  struct Recording : io_stream_memory {
    std::vector<size_t> asked;
    ssize_t read(void* buffer, size_t len) override {
      asked.push_back(len);
      return io_stream_memory::read(buffer, len);
    }
  } from;
  std::string content(50000, 'q');
  from.write(content.data(), content.size());
  from.seek(0, SEEK_SET);
  io_stream_memory to;
  EXPECT_EQ(io_stream::copy(&from, &to), 0);
  to.seek(0, SEEK_SET);
  EXPECT_EQ(slurp(to), content);
  // 50000 bytes fill three blocks (49152) and leave 848 for a fourth. The fifth read finds the
  // end, and each read asks for a full block whatever remains.
  EXPECT_EQ(from.asked, std::vector<size_t>(5, 16384));
}

TEST(Copy, ShortWriteIsReportedAndLogged) {
  struct Short : io_stream_memory {
    ssize_t result;
    explicit Short(ssize_t r) : result(r) {}
    ssize_t write(const void*, size_t) override { return result; }
  };
  auto content = std::string(100, 'x');
  for (ssize_t result : {ssize_t(10), ssize_t(0), ssize_t(-1)}) {
    LogWatch watch;
    auto from = memory_with(content);
    Short to(result);
    int copied = io_stream::copy(from.get(), &to);
    // A short count is handed on as the result, so 10 stays 10. A count of 0 would look like
    // success and therefore becomes -1.
    EXPECT_EQ(copied, result ? result : -1);
    EXPECT_EQ(watch.count_containing("io_stream::copy failed to write 100 bytes"), 1);
  }
}

TEST(Gets, SplitsLinesOnLfAndCrLf) {
  // The size includes the closing zero, so size 3 splits "abcd\n" into "ab", "cd" and an empty
  // rest before the line feed. A carriage return is dropped only in front of a line feed. A last
  // line without a line feed is still returned, but a final line feed adds no extra line.
  struct Case {
    std::string content;
    size_t size;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab\r\ncd", 100, {"ab", "cd"}}, {"one\ntwo\n", 100, {"one", "two"}},
      {"\n\r\nx", 100, {"", "", "x"}}, {"a\rb\n", 100, {"a\rb"}},
      {"abcd\n", 3, {"ab", "cd", ""}}, {"", 100, {}},
  };
  for (const Case& c : cases) {
    auto stream = memory_with(c.content);
    std::vector<std::string> lines;
    // Must hold at least the largest size in the table, since gets is told c.size and not the size
    // of this buffer.
    char buffer[100];
    while (stream->gets(buffer, c.size))
      lines.push_back(buffer);
    EXPECT_EQ(lines, c.lines) << c.content;
  }
}
