// The WinINet fetcher (Wine's real wininet.dll) against a scripted peer,
// and the local-file fetcher.
#include <cstdio>
#include <atomic>
#include <fstream>

#include "net/line_socket.h"
#include "net/netio_wininet.h"
#include "net/net_test_support.h"
#include "net/test_peers.h"
#include "startup/log.h"

class WinInet : public FetcherTest {
protected:
  void SetUp() override {
    FetcherTest::SetUp();
    connection_type = CONNECTION_IE5;
  }
};

namespace {

const std::string ok_body = "HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\npayload";

} // namespace

TEST_F(WinInet, FetchesTheBody) {
  HttpPeer peer({ok_body});
  EXPECT_EQ(fetch(peer.url("/dir/file")), "payload");
  ASSERT_GE(peer.requests().size(), 1u);
  EXPECT_EQ(peer.request(0).substr(0, 18), "GET /dir/file HTTP");
}

TEST_F(WinInet, NotFoundIsNotReady) {
  HttpPeer peer({"HTTP/1.0 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"});
  EXPECT_EQ(fetch(peer.url("/missing")), "<not ready>");
}

TEST_F(WinInet, RedirectsAreFollowedHereWithinTheBoundOfTheWholeFetch) {
  HttpPeer loop({"HTTP/1.0 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n"});
  EXPECT_EQ(fetch(loop.url("/start")), "<not ready>");
  EXPECT_EQ(loop.requests().size(), static_cast<size_t>(NetIO::max_redirects + 1));
  // Redirects another fetcher already took for the fetch count too.
  HttpPeer rest({"HTTP/1.0 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n"});
  NetIO_WinInet handed_over(rest.url("/start"), questions, WinInetRoute::system,
                            NetIO::max_redirects - 2);
  EXPECT_FALSE(handed_over.is_ready());
  EXPECT_EQ(rest.requests().size(), 3u);
  // Within the bound, the resource at the end of the redirects.
  HttpPeer target({ok_body});
  HttpPeer first({"HTTP/1.0 301 Moved\r\nLocation: " + target.url("/new") + "\r\n\r\n"});
  EXPECT_EQ(fetch(first.url("/old")), "payload");
  EXPECT_EQ(target.request(0).substr(0, 13), "GET /new HTTP");
}

// A partial copy: as with our own HTTP fetcher, only a 206 that is exactly
// the rest continues it.
TEST_F(WinInet, RangeRequestIsContinuedOnlyByTheExactRest) {
  for (const RangeReply& c : range_replies()) {
    HttpPeer peer({c.reply, range_whole_reply});
    std::unique_ptr<NetIO> io(NetIO::create_for_url(peer.url("/f"), questions, {4, 10}));
    ASSERT_TRUE(io) << c.what;
    EXPECT_EQ(io->resumed_at, c.resumed_at) << c.what;
    EXPECT_EQ(read_all(*io), c.body) << c.what;
    EXPECT_FALSE(io->cut_short()) << c.what;
    ASSERT_EQ(peer.requests().size(), static_cast<size_t>(c.requests)) << c.what;
    EXPECT_NE(peer.request(0).find("\r\nRange: bytes=4-\r\n"), std::string::npos)
        << c.what << ": " << peer.request(0);
    if (c.requests == 2) {
      EXPECT_EQ(peer.request(1).find("Range:"), std::string::npos) << c.what;
    }
  }
  // A body that ends before its declared length is a piece of the resource.
  HttpPeer cut({"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123"});
  std::unique_ptr<NetIO> io(NetIO::create_for_url(cut.url("/f"), questions));
  ASSERT_TRUE(io);
  EXPECT_EQ(read_all(*io), "0123");
  EXPECT_TRUE(io->cut_short());
}

TEST_F(WinInet, ProxyRouteAsksForTheProxyCredentialsOnce) {
  NEED_DISPLAY();
  const int port = fixture_port("proxy_auth");
  if (!port)
    GTEST_SKIP() << "fixture servers are not running";
  proxy_host = "127.0.0.1";
  proxy_port = port;
  HttpPeer origin({ok_body});
  PromptAnswerer answer("pu", "pp");
  for (const char* path : {"/first", "/second"}) {
    NetIO_WinInet io(origin.url(path), questions, WinInetRoute::proxy);
    ASSERT_TRUE(io.is_ready()) << path;
    EXPECT_EQ(read_all(io), "payload") << path;
  }
  EXPECT_EQ(answer.answers(), 1);
  EXPECT_EQ(proxy_credentials.read().pair.user, std::optional<std::string>("pu"));
  EXPECT_EQ(origin.connections(), 2); // through the proxy, which wants the credentials
}

TEST_F(WinInet, UnauthorizedAsksAndRetriesWithTheCredentials) {
  NEED_DISPLAY();
  // Refuses every request without the right credentials, as a server does.
  const std::string wanted = "Authorization: Basic dXNlcjpwdw==\r\n";
  std::atomic<int> refused{0}, granted{0};
  ScriptServer peer([&](PeerConnection& c, int) {
    for (;;) {
      std::string request = c.read_until("\r\n\r\n");
      if (request.empty())
        return;
      if (request.find(wanted) == std::string::npos) {
        ++refused;
        c.send_text("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
                    "Content-Length: 6\r\n\r\ndenied");
      } else {
        ++granted;
        c.send_text("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\npayload");
        return;
      }
    }
  });
  PromptAnswerer answer("user", "pw");
  EXPECT_EQ(fetch(peer.url("/secret")), "payload");
  EXPECT_TRUE(answer.seen());
  EXPECT_GE(refused.load(), 1);
  EXPECT_EQ(granted.load(), 1);
  EXPECT_EQ(server_credentials.read(peer.url("/")).pair.user, std::optional<std::string>("user"));
}

TEST_F(WinInet, UnauthorizedUnattendedFails) {
  unattended_mode = true;
  HttpPeer peer({"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
                 "Content-Length: 0\r\n\r\n",
                 ok_body});
  EXPECT_EQ(fetch(peer.url("/secret")), "<not ready>");
  EXPECT_FALSE(server_credentials.read(peer.url("/")).pair.user);
}

TEST_F(WinInet, BodiesBelowTheLowSpeedLimitFailWithALogLine) {
  const int saved_limit = socket_time_limit_ms;
  socket_time_limit_ms = 400;
  struct Case {
    const char* what;
    size_t piece; // sent every `pause` ms for 1.5 s, then the peer closes
    int pause;
    bool whole;
  } cases[] = {
      {"a byte every 20 ms", 1, 20, false},
      {"2 KB every 100 ms", 2048, 100, true},
  };
  for (const Case& c : cases) {
    std::atomic<size_t> sent{0};
    ScriptServer peer([&](PeerConnection& conn, int) {
      conn.read_until("\r\n\r\n");
      conn.send_text("HTTP/1.0 200 OK\r\n\r\n");
      for (DWORD start = GetTickCount(); GetTickCount() - start < 1500; Sleep(c.pause)) {
        const std::string piece(c.piece, 'b');
        if (send(conn.sock, piece.data(), piece.size(), 0) != static_cast<int>(piece.size()))
          return;
        sent += piece.size();
      }
    });
    const auto& log_entries = dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries();
    const size_t mark = log_entries.size();
    std::unique_ptr<NetIO> io(NetIO::create_for_url(peer.url("/f"), questions));
    ASSERT_TRUE(io) << c.what;
    int r;
    const std::string body = read_all(*io, &r);
    io.reset();
    bool logged = false;
    for (size_t i = mark; i < log_entries.size(); ++i)
      logged |= log_entries[i].text.find("/f too slow: fewer than 1024 bytes in 1 s") !=
                std::string::npos;
    if (c.whole) {
      EXPECT_EQ(r, 0) << c.what;
      EXPECT_EQ(body, std::string(sent, 'b')) << c.what;
    } else {
      EXPECT_EQ(r, -1) << c.what << ": a stalled body is an error, not its end";
      EXPECT_LT(body.size(), static_cast<size_t>(LineSocket::low_speed_bytes)) << c.what;
    }
    EXPECT_EQ(logged, !c.whole) << c.what;
  }
  socket_time_limit_ms = saved_limit;
}

TEST(FileFetcher, ReadsALocalPathAndKnowsItsSize) {
  QuestionsOver questions(nullptr);
  const char* name = "netio_file_test.bin";
  std::string content(20000, 'z');
  std::ofstream(name, std::ios::binary) << content;
  std::unique_ptr<NetIO> io(NetIO::create_for_url(name, questions));
  ASSERT_TRUE(io);
  EXPECT_EQ(io->expected_size, 20000);
  std::string got;
  char block[8192];
  int r;
  while ((r = io->read_block(block, sizeof block)) > 0)
    got.append(block, r);
  EXPECT_EQ(got, content);
  io.reset();
  remove(name);
}

TEST(FileFetcher, CapitalSchemesAreLocalAndAMissingFileIsNotReady) {
  QuestionsOver questions(nullptr);
  // "HTTP://" is not the HTTP scheme: the file fetcher tries a local path
  // (and, unattended, only logs its note).
  bool saved = unattended_mode;
  unattended_mode = true;
  EXPECT_EQ(NetIO::create_for_url("HTTP://127.0.0.1:1/x", questions), nullptr);
  EXPECT_EQ(NetIO::create_for_url("no such file.bin", questions), nullptr);
  unattended_mode = saved;
}

TEST(Factory, UnknownConnectionTypeGivesNoFetcher) {
  QuestionsOver questions(nullptr);
  int saved = connection_type;
  HttpPeer peer({ok_body});
  connection_type = 0;
  EXPECT_EQ(NetIO::create_for_url(peer.url("/f"), questions), nullptr);
  EXPECT_EQ(peer.connections(), 0);
  connection_type = saved;
}
