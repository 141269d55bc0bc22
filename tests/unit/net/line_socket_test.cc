// The buffered socket against a scripted peer.
#include <gtest/gtest.h>

#include "net/line_socket.h"
#include "net/test_peers.h"

namespace {

std::string line_or_null(LineSocket& s) {
  char* line = s.read_line();
  return line ? line : "<none>";
}

} // namespace

TEST(LineSocket, LinesEndsAndLastLineWithoutLineFeed) {
  // Every carriage return before the line feed is dropped, so "three\r\r\n" reads as "three". Text
  // without a line feed is still a line once the peer has closed.
  ScriptServer peer([](PeerConnection& c, int) { c.send_text("one\r\ntwo\n\r\nthree\r\r\nlast"); });
  LineSocket s("127.0.0.1", peer.port());
  ASSERT_TRUE(s.is_open());
  EXPECT_EQ(line_or_null(s), "one");
  EXPECT_EQ(line_or_null(s), "two");
  EXPECT_EQ(line_or_null(s), "");
  EXPECT_EQ(line_or_null(s), "three");
  EXPECT_EQ(line_or_null(s), "last");
  EXPECT_EQ(line_or_null(s), "<none>");
  EXPECT_EQ(line_or_null(s), "<none>");
}

TEST(LineSocket, LongLinesComeInBufferSizedPieces) {
  // The line comes as one full buffer and a rest of 10; its end belongs to the rest and gives no
  // empty line of its own.
  std::string long_line(LineSocket::buffer_size + 10, 'x');
  ScriptServer peer([&](PeerConnection& c, int) { c.send_text(long_line + "\nnext\n"); });
  LineSocket s("127.0.0.1", peer.port());
  EXPECT_EQ(line_or_null(s), std::string(LineSocket::buffer_size, 'x'));
  EXPECT_EQ(line_or_null(s), std::string(10, 'x'));
  EXPECT_EQ(line_or_null(s), "next");
}

TEST(LineSocket, BytesAfterLinesComeFromTheBufferFirst) {
  std::string body(100000, '\0');
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>(i * 7);
  ScriptServer peer([&](PeerConnection& c, int) { c.send_text("head\r\n\r\n" + body); });
  LineSocket s("127.0.0.1", peer.port());
  EXPECT_EQ(line_or_null(s), "head");
  EXPECT_EQ(line_or_null(s), "");
  std::string got;
  char block[8192];
  int r;
  while ((r = s.read_bytes(block, sizeof block)) > 0)
    got.append(block, r);
  // 0 is the regular end, when the peer has closed; an error would be -1.
  EXPECT_EQ(r, 0);
  EXPECT_EQ(got, body);
}

TEST(LineSocket, SendsWholeLinesLongerThanOneKilobyte) {
  std::string path(5000, 'p');
  ScriptServer peer(
      [&](PeerConnection& c, int index) { peer.record(index, c.read_until("\r\n")); });
  {
    LineSocket s("127.0.0.1", peer.port());
    // The 15 are "GET " with 4, " HTTP/1.0" with 9 and the line end with 2, so 5015 bytes are
    // reported as sent.
    EXPECT_EQ(s.send_formatted("GET %s HTTP/1.0\r\n", path.c_str()),
              static_cast<int>(path.size() + 15));
  }
  // The peer records the line once it has read all of it.
  for (DWORD start = GetTickCount();
       (peer.received().empty() || peer.received()[0].empty()) && GetTickCount() - start < 20000;)
    Sleep(10);
  ASSERT_EQ(peer.received().size(), 1u);
  EXPECT_EQ(peer.received()[0], "GET " + path + " HTTP/1.0\r\n");
}

TEST(LineSocket, FailuresLeaveItClosed) {
  // A port nobody listens on: bind one, learn its number, close it.
  int free_port;
  {
    ScriptServer probe([](PeerConnection&, int) {});
    // The server stops at the end of this block, which leaves the port without a listener.
    free_port = probe.port();
  }
  LineSocket refused("127.0.0.1", free_port);
  EXPECT_FALSE(refused.is_open());
  EXPECT_EQ(refused.send_formatted("x"), -1);
  EXPECT_EQ(refused.fill(), -1);
  EXPECT_EQ(refused.read_line(), nullptr);
  char c;
  EXPECT_EQ(refused.read_bytes(&c, 1), -1);
  LineSocket unknown("no-such-host.invalid", 80);
  EXPECT_FALSE(unknown.is_open());
}

TEST(LineSocket, SilentPeerEndsAfterTheTimeLimit) {
  int saved = socket_time_limit_ms;
  socket_time_limit_ms = 300;
  ScriptServer peer([&](PeerConnection& c, int) {
    // The peer holds the connection open without sending, so only the time limit can end the read.
    while (!peer.stopping && !c.wait_closed(50))
      ;
  });
  LineSocket s("127.0.0.1", peer.port());
  ASSERT_TRUE(s.is_open());
  DWORD start = GetTickCount();
  EXPECT_EQ(s.read_line(), nullptr);
  // Running into the limit also closes the socket.
  EXPECT_FALSE(s.is_open());
  EXPECT_LT(GetTickCount() - start, 5000u);
  socket_time_limit_ms = saved;
}
