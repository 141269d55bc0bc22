// The fetch helpers end to end, with what they show recorded.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "net/geturl.h"
#include "net/net_test_support.h"
#include "net/test_peers.h"
#include "streams/io_stream_memory.h"
#include "support/recording_feedback.h"

namespace {

// Runs get_url_to_file and get_url_to_membuf against scripted local peers and checks the return
// value, the bytes delivered and what RecordingRun kept of the progress display. A test sets the
// run's counters where they matter, starts a peer, fetches through run.context and only then reads
// run.state and run.progress. The file helper answers 0 for a copy and 1 for none, the memory
// helper a stream or null. The two text helpers are checked on their own, without a network.
std::string file_content(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The position a progress bar shows for what it was last given.
int bar_position(const RecordingProgress::Bar& bar) {
  // A total of 0 gives -1, which no real position equals and which avoids a division by zero.
  // Otherwise the quotient is cut down: 275000 of 500000 is 55, of 1000000 it is 27.
  return bar.total ? static_cast<int>(bar.done * 100 / bar.total) : -1;
}

// Answers with `head`, then sends blocks of `fill` until the fetcher lets go.
ScriptServer::Handler endless_reply(const std::string& head, char fill) {
  // Both values are captured by copy, because the handler runs after this function has returned
  // and its parameters are gone.
  return [head, fill](PeerConnection& c, int) {
    c.read_until("\r\n\r\n");
    c.send_text(head);
    const std::string block(65536, fill);
    // send reports an error once the fetcher has closed its end, and that ends the loop.
    while (send(c.sock, block.data(), block.size(), 0) > 0)
      ;
  };
}

// Sends `body` in five pieces with pauses, so that progress shows between.
void slow_reply(PeerConnection& c, const std::string& body) {
  c.read_until("\r\n\r\n");
  c.send_text("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  // A body of 500000 goes out as five pieces of 100000. The length must be at least 5, since a
  // piece of 0 would never move the loop on.
  size_t piece = body.size() / 5;
  for (size_t at = 0; at < body.size(); at += piece) {
    c.send_text(body.substr(at, piece));
    Sleep(120);
  }
}

} // namespace

class GetUrl : public FetcherTest {
protected:
  // googletest builds a new fixture object for each test, so counters and recorded texts do not
  // pass from test to test, but they do carry over between the cases inside one test.
  RecordingRun run;
};

TEST_F(GetUrl, ToFileCopiesTheBodyAndCountsIt) {
  std::string body(300000, 'b');
  HttpPeer peer({"HTTP/1.0 200 OK\r\n\r\n" + body});
  const char* name = "geturl_test.out";
  std::ofstream(name) << "stale";
  // Starting at 5 tells adding from overwriting: the count must end at 300005, not 300000.
  run.state.download_done = 5;
  EXPECT_EQ(get_url_to_file(run.context, peer.url("/pkg.tar.bz2"), name, 0), 0);
  EXPECT_EQ(file_content(name), body);
  EXPECT_EQ(run.state.download_done, 5 + 300000);
  remove(name);
}

TEST_F(GetUrl, ToFileFailureRemovesTheOldFile) {
  HttpPeer peer({"HTTP/1.0 404 Not Found\r\n\r\n"});
  const char* name = "geturl_test_missing.out";
  std::ofstream(name) << "stale";
  // No FileCopy is passed here, and the old file must go when the fetch fails. With one, as at the
  // end of the broken-off test below, it stays.
  EXPECT_EQ(get_url_to_file(run.context, peer.url("/nope"), name, 10), 1);
  EXPECT_FALSE(std::ifstream(name).good());
}

// A file holding the first bytes of "0123456789" is continued only when
// the server sends exactly the rest; else it is copied from the start.
TEST_F(GetUrl, ToFileContinuesAPartialCopy) {
  const std::string whole = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789";
  struct Case {
    const char* what;
    std::string on_disk;
    std::string reply;
    const char* range; // the Range line of the request, "" for none
    int64_t resumed_from;
  } cases[] = {
      {"206 with the rest", "0123",
       "HTTP/1.0 206 Partial\r\nContent-Range: bytes 4-9/10\r\n\r\n456789", "Range: bytes=4-\r\n",
       4},
      {"the range ignored", "0123", whole, "Range: bytes=4-\r\n", 0},
      {"a partial copy that is wrong", "abcd", whole, "Range: bytes=4-\r\n", 0},
      {"as long as the whole", "9876543210", whole, "", 0},
      {"longer than the whole", "01234567890", whole, "", 0},
      {"empty", "", whole, "", 0},
  };
  const char* name = "geturl_resume.out";
  for (const Case& c : cases) {
    HttpPeer peer({c.reply});
    std::ofstream(name, std::ios::binary) << c.on_disk;
    run.state.download_done = 0;
    FileCopy copy;
    // -1 is not among the expected values, so the fetch has to store the 0 or 4 itself.
    copy.resumed_from = -1;
    // The expected size of 10 decides whether a range is asked for: 4 bytes on disk are fewer and
    // give bytes=4-, while 0, 10 or 11 bytes give a plain request.
    EXPECT_EQ(get_url_to_file(run.context, peer.url("/pkg.tar.bz2"), name, 10, &copy), 0);
    EXPECT_EQ(copy.resumed_from, c.resumed_from) << c.what;
    EXPECT_FALSE(copy.broke_off) << c.what;
    EXPECT_EQ(peer.request(0), "GET /pkg.tar.bz2 HTTP/1.0\r\nHost: 127.0.0.1:" +
                                   std::to_string(peer.port()) + "\r\n" + c.range + "\r\n")
        << c.what;
    // The count is 10 for the continued copy too: the 4 bytes already on disk are added to the 6
    // received.
    EXPECT_EQ(run.state.download_done, 10) << c.what;
    EXPECT_EQ(file_content(name), "0123456789") << c.what;
  }
  remove(name);
}

TEST_F(GetUrl, ToFileTellsATransferThatBrokeOff) {
  struct Case {
    const char* what;
    std::string reply;
    bool broke_off;
  } cases[] = {
      {"body shorter than declared", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123", true},
      {"short body, whole as declared", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n0123", false},
      {"whole", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", false},
  };
  const char* name = "geturl_broke_off.out";
  for (const Case& c : cases) {
    HttpPeer peer({c.reply});
    FileCopy copy;
    // The 4-byte body of the second case is not broken off although 10 bytes were expected,
    // because the declared Content-Length decides that. The result is 0 even in the first case, so
    // a caller has to look at broke_off as well.
    EXPECT_EQ(get_url_to_file(run.context, peer.url("/pkg.tar.bz2"), name, 10, &copy), 0);
    EXPECT_EQ(copy.broke_off, c.broke_off) << c.what;
  }
  // No fetch at all keeps a partial copy for the next attempt.
  HttpPeer missing({"HTTP/1.0 404 Not Found\r\n\r\n"});
  std::ofstream(name, std::ios::binary) << "0123";
  FileCopy copy;
  EXPECT_EQ(get_url_to_file(run.context, missing.url("/pkg.tar.bz2"), name, 10, &copy), 1);
  EXPECT_EQ(file_content(name), "0123");
  remove(name);
}

TEST_F(GetUrl, ToMembufReadsTheWholeBodyFromTheStart) {
  // The bytes run through all 256 values again and again, so a stream that stopped at a zero byte
  // or changed line ends would differ.
  std::string body(50000, '\0');
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>(i);
  HttpPeer peer({"HTTP/1.0 200 OK\r\nContent-Length: 50000\r\n\r\n" + body});
  std::unique_ptr<io_stream_memory> stream(get_url_to_membuf(run.context, peer.url("/setup.ini")));
  ASSERT_TRUE(stream);
  // Ten bytes of spare room let a stream that is too long show up in the count that read returns.
  std::string got(body.size() + 10, '\0');
  EXPECT_EQ(stream->read(&got[0], got.size()), static_cast<ssize_t>(body.size()));
  got.resize(body.size());
  EXPECT_EQ(got, body);
}

TEST_F(GetUrl, ToMembufFailureGivesNothing) {
  HttpPeer peer({"HTTP/1.0 500 Oops\r\n\r\n"});
  EXPECT_EQ(get_url_to_membuf(run.context, peer.url("/setup.ini")), nullptr);
}

// 4294967296 is 2^32, which would wrap to 0 if it were kept in 32 bits. In the second case 5 of 10
// bytes come, and the caller gets null rather than half a file.
TEST_F(GetUrl, ToMembufRefusesBodiesThatDoNotFitOrBreakOff) {
  struct Case {
    const char* what;
    std::string reply;
  } cases[] = {
      {"declared beyond the limit", "HTTP/1.0 200 OK\r\nContent-Length: 4294967296\r\n\r\nshort"},
      {"shorter than declared", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nshort"},
  };
  for (const Case& c : cases) {
    HttpPeer peer({c.reply});
    EXPECT_EQ(get_url_to_membuf(run.context, peer.url("/setup.ini")), nullptr) << c.what;
  }
}

TEST_F(GetUrl, ToMembufEndsAnEndlessBodyAtTheLimit) {
  // Without a Content-Length nothing in the head warns of the size, so the limit has to be noticed
  // while the body is being read.
  ScriptServer peer(endless_reply("HTTP/1.0 200 OK\r\n\r\n", 'e'));
  EXPECT_EQ(get_url_to_membuf(run.context, peer.url("/setup.ini")), nullptr);
}

TEST_F(GetUrl, ToFileStopsOnceMoreThanExpectedCame) {
  ScriptServer peer(endless_reply("HTTP/1.0 200 OK\r\n\r\n", 'e'));
  const char* name = "geturl_test_endless.out";
  // Too much data still counts as a copy, with result 0; the caller can tell from the file being
  // larger than expected.
  EXPECT_EQ(get_url_to_file(run.context, peer.url("/pkg.tar.bz2"), name, 100000), 0);
  const size_t size = file_content(name).size();
  EXPECT_GT(size, 100000u);
  // The overrun may be one block of 8192 at most. With full blocks, 12 make 98304, still too few,
  // and the 13th ends the copy at 106496.
  EXPECT_LE(size, 100000u + 8192);
  remove(name);
}

// Percent and k are cut down, not rounded: 1999 of 3000 is 66 % and 1k, with k meaning 1000 bytes.
// A total of 0 leaves only bytes and rate. A password in the URL is shown as three stars, and a
// name without a slash stands for both parts.
TEST(FetchProgress, Texts) {
  EXPECT_EQ(fetch_progress_text(50000, 200000, 12.345), "25 %  (50k/200k)  12.3 kb/s");
  EXPECT_EQ(fetch_progress_text(1999, 3000, 0.04), "66 %  (1k/3k)  0.0 kb/s");
  EXPECT_EQ(fetch_progress_text(4096, 0, 2.0), "4096  2.0 kb/s");
  EXPECT_EQ(fetch_progress_text(3000000000LL, 5000000000LL, 1.0),
            "60 %  (3000000k/5000000k)  1.0 kb/s");
  EXPECT_EQ(fetch_source_text("http://h/dir/setup.ini"), "setup.ini from http://h/dir");
  EXPECT_EQ(fetch_source_text("setup.ini"), "setup.ini from setup.ini");
  EXPECT_EQ(fetch_source_text("ftp://u:pw@h/f"), "f from ftp://u:***@h");
}

TEST_F(GetUrl, DownloadShowsSourceBytesRateAndBars) {
  std::string body(500000, 'x');
  // The handler refers to body, which is declared before the peer and so outlives it.
  ScriptServer peer([&](PeerConnection& c, int) { slow_reply(c, body); });
  run.state.download_total = 1000000;
  run.state.download_done = 0;
  const char* name = "geturl_progress.out";
  EXPECT_EQ(get_url_to_file(run.context, peer.url("/dir/pkg-1.0.tar.bz2"), name, 500000), 0);
  const RecordingProgress& shown = run.progress;
  EXPECT_EQ(shown.text[0], "Downloading...");
  EXPECT_EQ(shown.text[1],
            "pkg-1.0.tar.bz2 from http://127.0.0.1:" + std::to_string(peer.port()) + "/dir");
  std::string detail = shown.text[2];
  int percent = -1, done = -1, total = -1;
  float rate = -1;
  ASSERT_EQ(sscanf(detail.c_str(), "%d %%  (%dk/%dk)  %f kb/s", &percent, &done, &total, &rate), 4)
      << detail;
  EXPECT_EQ(total, 500);
  EXPECT_GT(percent, 0);
  EXPECT_EQ(bar_position(shown.bar[0]), percent);
  // download_total is twice the file size, so the second bar stands at half the first: 300000
  // bytes are 60 % of the file and 30 % of the whole.
  EXPECT_EQ(bar_position(shown.bar[1]), percent / 2);
  EXPECT_EQ(run.state.download_done, 500000);
  remove(name);
}

// The rate is this transfer's: the bytes of the part on hand came earlier.
TEST_F(GetUrl, RateAfterAResumeCountsOnlyTheBytesOfThisTransfer) {
  const int size = 4000000, kept = 3900000;
  const std::string body(size, 'r');
  const char* name = "geturl_rate.out";
  std::ofstream(name, std::ios::binary) << body.substr(0, kept);
  ScriptServer peer([&](PeerConnection& c, int) {
    c.read_until("\r\n\r\n");
    c.send_text("HTTP/1.0 206 Partial Content\r\nContent-Range: bytes 3900000-3999999/4000000\r\n"
                "\r\n");
    Sleep(150); // no byte of the rest comes sooner
    for (int at = kept; at < size; at += 20000) {
      c.send_text(body.substr(at, 20000));
      Sleep(120);
    }
  });
  FileCopy copy;
  ASSERT_EQ(get_url_to_file(run.context, peer.url("/big.tar.bz2"), name, size, &copy), 0);
  ASSERT_EQ(copy.resumed_from, kept);
  const std::string detail = run.progress.text[2];
  int percent = -1, done = -1, total = -1;
  float rate = -1;
  ASSERT_EQ(sscanf(detail.c_str(), "%d %%  (%dk/%dk)  %f kb/s", &percent, &done, &total, &rate), 4)
      << detail;
  EXPECT_EQ(total, size / 1000);
  EXPECT_GT(done, kept / 1000) << "shown while the rest came: " << detail;
  // At most the 100000 bytes of the rest, in no less than 150 ms.
  EXPECT_GT(rate, 0) << detail;
  EXPECT_LT(rate, (size - kept) / 150.0) << detail;
  remove(name);
}

TEST_F(GetUrl, UnknownSizeShowsBytesAndRateOnly) {
  std::string body(200000, 'y');
  ScriptServer peer([&](PeerConnection& c, int) {
    c.read_until("\r\n\r\n");
    c.send_text("HTTP/1.0 200 OK\r\n\r\n");
    for (int i = 0; i < 4; ++i) {
      c.send_text(body.substr(i * 50000, 50000));
      Sleep(120);
    }
  });
  std::unique_ptr<io_stream_memory> stream(get_url_to_membuf(run.context, peer.url("/setup.ini")));
  ASSERT_TRUE(stream);
  std::string detail = run.progress.text[2];
  int bytes = -1;
  float rate = -1;
  // A text with a percentage would yield just one field here, since %f cannot read the percent
  // sign after the number.
  ASSERT_EQ(sscanf(detail.c_str(), "%d  %f kb/s", &bytes, &rate), 2) << detail;
  EXPECT_GT(bytes, 0);
  EXPECT_EQ(detail.find('%'), std::string::npos);
  // 0 and not -1 means that the bar was given a total other than zero even though the size is
  // unknown.
  EXPECT_EQ(bar_position(run.progress.bar[0]), 0);
}

// Benchmark, not a timed test: run with --gtest_also_run_disabled_tests and
// KARTOVA_BENCH_URL naming a large file on a local HTTP server.
TEST_F(GetUrl, DISABLED_BenchmarkToFile) {
  char url[1024];
  if (!GetEnvironmentVariableA("KARTOVA_BENCH_URL", url, sizeof url))
    GTEST_SKIP() << "KARTOVA_BENCH_URL is not set";
  const char* name = "geturl_bench.out";
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  ASSERT_EQ(get_url_to_file(run.context, url, name, 0), 0);
  QueryPerformanceCounter(&end);
  // The counter difference divided by ticks per second gives seconds; the cast to double comes
  // first so that fractions survive.
  double seconds = double(end.QuadPart - start.QuadPart) / frequency.QuadPart;
  printf("get_url_to_file: %.0f bytes in %.3f s = %.1f MB/s\n", double(run.state.download_done),
         seconds, run.state.download_done / seconds / 1e6);
  remove(name);
}
