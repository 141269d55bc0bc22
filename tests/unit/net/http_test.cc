// The HTTP fetcher against scripted peers: the exact request bytes, direct
// and through a proxy, and its handling of each kind of reply.
#include "net/net_test_support.h"
#include "net/line_socket.h"
#include "net/netio_http.h"
#include "net/test_peers.h"

namespace {

// Plays fixed replies to the HTTP fetcher from local peers and compares the requests they recorded
// with the exact bytes expected. Most tests go through fetch, which opens a URL by the factory and
// yields the body or "<not ready>"; tests that need resumed_at, cut_short or continue_at hold the
// fetcher themselves. use_proxy affects the fetches made after it, and a PromptAnswerer has to
// exist before the fetch whose prompt it answers. A peer repeats its last reply when more requests
// come than it has replies. The RealProxy tests skip themselves when the fixture servers are not
// running.
const std::string ok_hello = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// The header argument holds name, colon and spaces together, so a test can vary case and spacing.
// The Server line makes the fetcher look past the first header to find the target.
std::string redirect_to(const std::string& target, const char* header = "Location: ") {
  return "HTTP/1.0 302 Found\r\nServer: x\r\n" + std::string(header) + target + "\r\n\r\n";
}

} // namespace

class Http : public FetcherTest {};

TEST_F(Http, DirectRequestIsExactlyGetAndHost) {
  HttpPeer peer({ok_hello});
  int size = -1;
  EXPECT_EQ(fetch(peer.url("/dir/setup.ini?x=1"), &size), "hello");
  EXPECT_EQ(size, 5);
  ASSERT_EQ(peer.requests().size(), 1u);
  // The whole request is compared, so one additional header would fail the test. Host carries the
  // port because it is not 80.
  EXPECT_EQ(peer.request(0), "GET /dir/setup.ini?x=1 HTTP/1.0\r\nHost: 127.0.0.1:" +
                                 std::to_string(peer.port()) + "\r\n\r\n");
}

TEST_F(Http, ProxyRequestNamesTheWholeUrlAndTheUrlsHost) {
  HttpPeer proxy({ok_hello});
  use_proxy(proxy.port());
  struct Case {
    const char* url;
    const char* host_line;
  } cases[] = {
      {"http://mirror.example/a/b", "Host: mirror.example\r\n"},
      {"http://mirror.example:80/a", "Host: mirror.example\r\n"},
      {"http://mirror.example:8080/a", "Host: mirror.example:8080\r\n"},
      {"ftp://ftp.example/pub/f", "Host: ftp.example\r\n"},
  };
  for (const Case& c : cases) {
    // One proxy serves all the cases, so its request count keeps growing; back() belongs to this
    // case only if exactly one request was added.
    size_t before = proxy.requests().size();
    EXPECT_EQ(fetch(c.url), "hello") << c.url;
    ASSERT_EQ(proxy.requests().size(), before + 1);
    // The request line repeats the URL as given, even with :80, while the Host line drops that
    // default port and keeps 8080.
    EXPECT_EQ(proxy.requests().back(),
              "GET " + std::string(c.url) + " HTTP/1.0\r\n" + c.host_line + "\r\n");
  }
}

// The request asks for the rest, in exactly these bytes, and only a reply
// that is exactly the rest continues the copy.
TEST_F(Http, RangeRequestIsContinuedOnlyByTheExactRest) {
  for (const RangeReply& c : range_replies()) {
    // The second reply is used only when the fetcher turns down the first and asks again.
    HttpPeer peer({c.reply, range_whole_reply});
    const std::string host = "Host: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n";
    // {4, 10} says that 4 of 10 bytes are already there, which leads to the line Range: bytes=4-
    // in the first request.
    std::unique_ptr<NetIO> io(NetIO::create_for_url(peer.url("/f"), questions, {4, 10}));
    ASSERT_TRUE(io) << c.what;
    EXPECT_EQ(io->resumed_at, c.resumed_at) << c.what;
    // The expected size is that of the whole resource, also when just the last 6 bytes are sent.
    EXPECT_EQ(io->expected_size, 10) << c.what;
    EXPECT_EQ(read_all(*io), c.body) << c.what;
    EXPECT_FALSE(io->cut_short()) << c.what;
    ASSERT_EQ(peer.connections(), c.requests) << c.what;
    EXPECT_EQ(peer.request(0), "GET /f HTTP/1.0\r\n" + host + "Range: bytes=4-\r\n\r\n") << c.what;
    if (c.requests == 2) {
      // The repeated request must leave out the Range line, or the server could give the same
      // unusable answer again.
      EXPECT_EQ(peer.request(1), "GET /f HTTP/1.0\r\n" + host + "\r\n") << c.what;
    }
  }
}

TEST_F(Http, BodyEndingBeforeItsDeclaredLengthIsCutShort) {
  struct Case {
    const char* head;
    bool cut_short;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n", true},
      {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n", false},
      {"HTTP/1.0 200 OK\r\n\r\n", false}, // no length: it ends where it ends
  };
  for (const Case& c : cases) {
    HttpPeer peer({std::string(c.head) + "0123"});
    std::unique_ptr<NetIO> io(NetIO::create_for_url(peer.url("/f"), questions));
    ASSERT_TRUE(io) << c.head;
    EXPECT_EQ(read_all(*io), "0123") << c.head;
    // This is asked after reading to the end, since only then is it known that 4 bytes came where
    // 10 were declared.
    EXPECT_EQ(io->cut_short(), c.cut_short) << c.head;
  }
}

// Header fields as HTTP defines them: the name in any case, optional white
// space around the value. A length that is not one number is no length to
// trust: the reply is refused.
TEST_F(Http, HeaderFieldSpellings) {
  struct Case {
    const char* header;
    int size; // -1: refused
  } cases[] = {
      {"Content-Length: 12\r\n", 12},
      {"Content-Length:12\r\n", 12},
      {"content-length:\t12\t \r\n", 12},
      {"CONTENT-LENGTH:    12   \r\n", 12},
      {"Content-Length: 12\r\nContent-Length: 12\r\n", 12},
      {"Content-Length: 12, 12\r\n", 12},
      {"", 0},
      {"Content-Length: 12\r\nContent-Length: 13\r\n", -1},
      {"Content-Length: 12, 13\r\n", -1},
      {"Content-Length: -12\r\n", -1},
      {"Content-Length: +12\r\n", -1},
      {"Content-Length: 12 bytes\r\n", -1},
      {"Content-Length:\r\n", -1},
  };
  for (const Case& c : cases) {
    HttpPeer peer({"HTTP/1.0 200 OK\r\n" + std::string(c.header) + "\r\nhello world!"});
    int size = -1;
    EXPECT_EQ(fetch(peer.url("/f"), &size), c.size < 0 ? "<not ready>" : "hello world!")
        << c.header;
    if (c.size >= 0) {
      EXPECT_EQ(size, c.size) << c.header;
    }
  }
}

// Interim 1xx replies come before the final one and are passed over; a
// 101 switches to a protocol nobody asked for. A redirect is judged by its
// head alone: a Location line in the body is body.
TEST_F(Http, InterimRepliesAndRedirectsAreReadFromTheHeadOnly) {
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    std::string body; // or "<not ready>"
    int connections;
  } cases[] = {
      {"100 Continue, then 200", {"HTTP/1.1 100 Continue\r\n\r\n" + ok_hello}, "hello", 1},
      {"two interim replies with fields",
       {"HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok_hello},
       "hello",
       1},
      {"100, then 404",
       {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\n\r\n"},
       "<not ready>",
       1},
      {"101 never asked for",
       {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\nhello"},
       "<not ready>",
       1},
      {"only an interim reply", {"HTTP/1.1 100 Continue\r\n\r\n"}, "<not ready>", 1},
      {"Location in the body of a 301",
       {"HTTP/1.0 301 Moved\r\nServer: x\r\n\r\nLocation: /elsewhere\r\n", ok_hello},
       "<not ready>",
       1},
      {"Location after other fields", {redirect_to("/elsewhere"), ok_hello}, "hello", 2},
  };
  for (const Case& c : cases) {
    HttpPeer peer(c.replies);
    EXPECT_EQ(fetch(peer.url("/f")), c.body) << c.what;
    EXPECT_EQ(peer.connections(), c.connections) << c.what;
  }
}

TEST_F(Http, LowerCaseRedirectToAnotherPortIsFollowed) {
  // The target has to be running first, because its port is part of the redirect.
  HttpPeer target({ok_hello});
  HttpPeer first({redirect_to(target.url("/new/place"), "location:    ")});
  EXPECT_EQ(fetch(first.url("/old")), "hello");
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_EQ(target.request(0), "GET /new/place HTTP/1.0\r\nHost: 127.0.0.1:" +
                                   std::to_string(target.port()) + "\r\n\r\n");
}

TEST_F(Http, RedirectThroughProxyNamesTheNewUrl) {
  // The same proxy gets both requests: it answers the first with the redirect and the second with
  // the body.
  HttpPeer proxy({redirect_to("http://other.example:81/n"), ok_hello});
  use_proxy(proxy.port());
  EXPECT_EQ(fetch("http://first.example/o"), "hello");
  ASSERT_EQ(proxy.requests().size(), 2u);
  EXPECT_EQ(proxy.request(1),
            "GET http://other.example:81/n HTTP/1.0\r\nHost: other.example:81\r\n\r\n");
}

TEST_F(Http, RelativeRedirectIsResolvedAgainstTheCurrentUrl) {
  HttpPeer peer({redirect_to("/moved/f"), ok_hello});
  EXPECT_EQ(fetch(peer.url("/dir/f")), "hello");
  ASSERT_EQ(peer.requests().size(), 2u);
  // These 24 characters reach just past the request line. They show that /moved/f replaced the
  // whole path /dir/f and was not appended to /dir.
  EXPECT_EQ(peer.request(1).substr(0, 24), "GET /moved/f HTTP/1.0\r\nH");
}

TEST_F(Http, FailedReplies) {
  struct Case {
    const char* what;
    std::string reply;
  } cases[] = {
      {"301 without Location", "HTTP/1.0 301 Moved\r\nServer: x\r\n\r\nsee elsewhere"},
      {"404", "HTTP/1.0 404 Not Found\r\n\r\nmissing"},
      {"status without number", "HTTP/1.0 OK\r\n\r\nbody"},
      {"closed without a reply", ""},
      {"Content-Length beyond 64 bits",
       "HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\nbody"},
      {"chunks for an HTTP/1.0 request",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
      {"status below 100", "HTTP/1.0 099 Odd\r\n\r\nbody"},
  };
  for (const Case& c : cases) {
    HttpPeer peer({c.reply});
    EXPECT_EQ(fetch(peer.url("/f")), "<not ready>") << c.what;
    EXPECT_EQ(peer.connections(), 1) << c.what;
  }
}

TEST_F(Http, SilentServerIsGivenUpAfterTheTimeLimit) {
  int saved = socket_time_limit_ms;
  // The limit is shared by the whole process, so it is put back at the end of the test.
  socket_time_limit_ms = 400;
  HttpPeer peer({"SILENT"});
  DWORD start = GetTickCount();
  EXPECT_EQ(fetch(peer.url("/f")), "<not ready>");
  // The unsigned difference stays right even if the tick count wraps in between. The bound is far
  // above 400 ms to leave room for a busy machine.
  EXPECT_LT(GetTickCount() - start, 5000u);
  socket_time_limit_ms = saved;
}

TEST_F(Http, TrickledRepliesEndWithinTheTimeLimit) {
  TimeLimit limit(400);
  struct Case {
    const char* what;
    std::string head; // then one byte every 20 ms
    // A head that never completes leaves no fetcher at all; once the head is complete the fetcher
    // exists, and the stall shows up while reading.
    bool ready;
  } cases[] = {
      {"status line", "HTTP/1.0 200", false},
      {"header line", "HTTP/1.0 200 OK\r\nX-Slow: ", false},
      {"body", "HTTP/1.0 200 OK\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    ScriptServer peer([&](PeerConnection& conn, int) {
      conn.read_until("\r\n\r\n");
      conn.send_text(c.head);
      // A byte every 20 ms would keep a limit that restarts with each byte from ever running out.
      // The peer goes on for up to 10 seconds, so such a limit would miss the 3-second bound
      // below.
      for (DWORD start = GetTickCount(); !peer.stopping && GetTickCount() - start < 10000;) {
        if (send(conn.sock, "x", 1, 0) != 1)
          break;
        Sleep(20);
      }
    });
    DWORD start = GetTickCount();
    std::unique_ptr<NetIO> io(NetIO::create_for_url(peer.url("/f"), questions));
    EXPECT_EQ(io != nullptr, c.ready) << c.what;
    int r = 0;
    std::string body;
    char block[8192];
    while (io && (r = io->read_block(block, sizeof block)) > 0)
      body.append(block, r);
    EXPECT_LT(GetTickCount() - start, 3000u) << c.what;
    if (io) {
      EXPECT_EQ(r, -1) << "a stalled body is an error, not its end";
      // At one byte per 20 ms, about 20 bytes arrive within the 400 ms limit.
      EXPECT_LT(body.size(), static_cast<size_t>(LineSocket::low_speed_bytes));
    }
  }
}

TEST_F(Http, HeaderLineLongerThanTheBufferIsOneLine) {
  // The line fills the buffer exactly: its line end alone must not read as
  // the empty line that ends the head.
  const std::string long_header = "X-Long: " + std::string(LineSocket::buffer_size - 8, 'a');
  // "X-Long: " has 8 characters, hence buffer_size - 8 letters. If the head ended too early, the
  // Content-Length line would turn up in the body and the size would not be 5.
  HttpPeer peer({"HTTP/1.0 200 OK\r\n" + long_header + "\r\nContent-Length: 5\r\n\r\nhello"});
  int size = -1;
  EXPECT_EQ(fetch(peer.url("/f"), &size), "hello");
  EXPECT_EQ(size, 5);
}

TEST_F(Http, RedirectLoopEndsAtTheBound) {
  std::unique_ptr<HttpPeer> peer;
  peer.reset(new HttpPeer({redirect_to("/again")}));
  EXPECT_EQ(fetch(peer->url("/start")), "<not ready>");
  // The first request is no redirect yet, so there is one connection more than redirects followed.
  EXPECT_EQ(peer->connections(), NetIO_HTTP::max_redirects + 1);
}

TEST_F(Http, RedirectToHttpsHandsTheFetchOnWithTheRedirectsTaken) {
  // The rest of the fetch is WinINet's (the factory makes that fetcher).
  HttpPeer peer({redirect_to("/step"), redirect_to("https://localhost:1/secure")});
  // The fetcher is built without the factory, which would go on to the https URL and hide
  // continue_at.
  NetIO_HTTP direct(peer.url("/start"), questions);
  EXPECT_FALSE(direct.is_ready());
  EXPECT_EQ(direct.continue_at, "https://localhost:1/secure");
  // Both redirects count, the one to /step and the one that leaves for https, so that the next
  // fetcher can keep to the same bound.
  EXPECT_EQ(direct.redirects_taken, 2);
  EXPECT_EQ(peer.requests().size(), 2u);

  HttpPeer proxy({redirect_to("https://site.example/s")});
  use_proxy(proxy.port());
  NetIO_HTTP proxied("http://site.example/f", questions);
  EXPECT_FALSE(proxied.is_ready());
  EXPECT_EQ(proxied.continue_at, "https://site.example/s");
  EXPECT_EQ(proxied.redirects_taken, 1);
  EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(Http, UrlsThatWouldAddRequestLinesAreRefused) {
  HttpPeer peer({ok_hello});
  EXPECT_EQ(fetch(peer.url("/f HTTP/1.0\r\nX-Injected: 1\r\n")), "<not ready>");
  // Either no request was recorded or an empty one: nothing of the URL may reach the server.
  EXPECT_TRUE(peer.requests().empty() || peer.request(0).empty());
}

TEST_F(Http, ServerCredentialsFromThePromptGoWithEveryLaterRequestToTheirOrigin) {
  NEED_DISPLAY();
  HttpPeer peer({"HTTP/1.0 401 Unauthorized\r\n\r\n", ok_hello});
  {
    PromptAnswerer answer("user", "pw");
    EXPECT_EQ(fetch(peer.url("/secret")), "hello");
    ASSERT_TRUE(answer.seen());
    EXPECT_EQ(answer.initial_user, "");
    EXPECT_FALSE(answer.ok_enabled_at_start);
    EXPECT_FALSE(answer.ok_enabled_after_clearing_user);
    EXPECT_TRUE(answer.ok_enabled_after_typing);
  }
  EXPECT_EQ(server_credentials.read(peer.url("/")).pair.user, std::optional<std::string>("user"));
  EXPECT_FALSE(proxy_credentials.read().pair.user);
  const std::string auth = "Authorization: Basic dXNlcjpwdw==\r\n";
  ASSERT_EQ(peer.requests().size(), 2u);
  EXPECT_EQ(peer.request(0).find("Authorization"), std::string::npos);
  EXPECT_NE(peer.request(1).find(auth), std::string::npos);
  EXPECT_EQ(fetch(peer.url("/next")), "hello");
  EXPECT_EQ(peer.request(2), "GET /next HTTP/1.0\r\nHost: 127.0.0.1:" +
                                 std::to_string(peer.port()) + "\r\n" + auth + "\r\n");
  // Another port is another origin: nothing typed for this one goes there.
  HttpPeer other({ok_hello});
  EXPECT_EQ(fetch(other.url("/next")), "hello");
  EXPECT_EQ(other.request(0),
            "GET /next HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(other.port()) + "\r\n\r\n");
}

TEST_F(Http, PromptShowsTheCurrentValuesAndAUserAloneGivesAnEmptyPassword) {
  NEED_DISPLAY();
  HttpPeer peer({"HTTP/1.0 401 Unauthorized\r\n\r\n", ok_hello});
  server_credentials.of(peer.url("/")).set({"old", "oldpw"});
  PromptAnswerer answer("only-user", "");
  EXPECT_EQ(fetch(peer.url("/secret")), "hello");
  EXPECT_EQ(answer.initial_user, "old");
  EXPECT_EQ(answer.initial_password, "oldpw");
  EXPECT_TRUE(answer.ok_enabled_at_start);
  EXPECT_EQ(server_credentials.read(peer.url("/")).pair.password, std::optional<std::string>(""));
  EXPECT_NE(peer.request(1).find("Authorization: Basic " + base64_user_password("only-user", "") +
                                 "\r\n"),
            std::string::npos);
}

TEST_F(Http, ProxyCredentialsAfter407) {
  NEED_DISPLAY();
  HttpPeer proxy({"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", ok_hello});
  use_proxy(proxy.port());
  PromptAnswerer answer("pu", "pp");
  EXPECT_EQ(fetch("http://site.example/f"), "hello");
  EXPECT_TRUE(answer.seen());
  EXPECT_EQ(proxy_credentials.read().pair.user, std::optional<std::string>("pu"));
  EXPECT_FALSE(server_credentials.read("http://site.example/").pair.user);
  EXPECT_EQ(proxy.request(1), "GET http://site.example/f HTTP/1.0\r\nHost: site.example\r\n"
                              "Proxy-Authorization: Basic " +
                                  base64_user_password("pu", "pp") + "\r\n\r\n");
}

// The proxy's pair belongs to the proxy: once the connection goes direct
// (the user changed it on the connection page) no request carries it.
TEST_F(Http, ProxyCredentialsNeverGoToAServerDirectly) {
  proxy_credentials.set({std::string("pu"), std::string("pp")});
  HttpPeer peer({ok_hello});
  EXPECT_EQ(fetch(peer.url("/f")), "hello");
  ASSERT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(peer.request(0).find("Proxy-Authorization"), std::string::npos) << peer.request(0);
}

TEST_F(Http, FtpUrlThroughProxyRetriesWithFtpCredentialsAfter500) {
  NEED_DISPLAY();
  HttpPeer proxy({"HTTP/1.0 500 Login failed\r\n\r\n", ok_hello});
  use_proxy(proxy.port());
  PromptAnswerer answer("fu", "fp");
  EXPECT_EQ(fetch("ftp://ftp.example/pub/f"), "hello");
  EXPECT_TRUE(answer.seen());
  ASSERT_EQ(proxy.requests().size(), 2u);
  // For an ftp URL the credentials travel inside the URL of the request line, not in a header, and
  // the Host line stays without them.
  EXPECT_EQ(proxy.request(1),
            "GET ftp://fu:fp@ftp.example/pub/f HTTP/1.0\r\nHost: ftp.example\r\n\r\n");
}

TEST_F(Http, UnattendedRunFailsAuthenticationAtOnce) {
  unattended_mode = true;
  for (const char* reply : {"HTTP/1.0 401 Unauthorized\r\n\r\n",
                            "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n"}) {
    HttpPeer peer({reply, ok_hello});
    EXPECT_EQ(fetch(peer.url("/f")), "<not ready>") << reply;
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_FALSE(server_credentials.read(peer.url("/")).pair.user);
  }
  EXPECT_FALSE(proxy_credentials.read().pair.user);
}

TEST_F(Http, RefusedCredentialsEndAtTheBound) {
  NEED_DISPLAY();
  HttpPeer peer({"HTTP/1.0 401 Unauthorized\r\n\r\n"});
  server_credentials.of(peer.url("/")).set({"u", "wrong"});
  // Each prompt is answered; the server keeps refusing.
  PromptAnswerer answer("u", "wrong");
  EXPECT_EQ(fetch(peer.url("/f")), "<not ready>");
  EXPECT_EQ(answer.answers(), NetIO_HTTP::max_credential_retries);
  EXPECT_EQ(peer.connections(), NetIO_HTTP::max_credential_retries + 1);
}

// Through the real proxy the fixture runs (tinyproxy).
class RealProxy : public FetcherTest {
protected:
  // Port 0 means that the fixture server is not running. The connection then stays direct, so the
  // caller has to skip the test, which would otherwise pass without a proxy.
  bool use_fixture_proxy(const char* name) {
    int port = fixture_port(name);
    if (port)
      use_proxy(port);
    return port != 0;
  }
};

TEST_F(RealProxy, ForwardsTheAbsoluteUriRequest) {
  if (!use_fixture_proxy("proxy_plain"))
    GTEST_SKIP() << "fixture servers are not running";
  HttpPeer origin({ok_hello});
  int size = -1;
  EXPECT_EQ(fetch(origin.url("/dir/pkg.tar.bz2"), &size), "hello");
  EXPECT_EQ(size, 5);
  // The proxy understood the absolute URI and asked the origin for its path.
  EXPECT_EQ(origin.request(0).substr(0, 28), "GET /dir/pkg.tar.bz2 HTTP/1.");
}

TEST_F(RealProxy, AuthenticationRequiredPromptsAndRetries) {
  NEED_DISPLAY();
  if (!use_fixture_proxy("proxy_auth"))
    GTEST_SKIP() << "fixture servers are not running";
  HttpPeer origin({ok_hello});
  PromptAnswerer answer("pu", "pp");
  EXPECT_EQ(fetch(origin.url("/f")), "hello");
  EXPECT_EQ(answer.answers(), 1);
  EXPECT_EQ(proxy_credentials.read().pair.user, std::optional<std::string>("pu"));
  EXPECT_EQ(origin.connections(), 1);
}

TEST_F(RealProxy, FtpUrlTheProxyCannotServeFails) {
  // tinyproxy has no FTP support and answers 503: the fetch fails without a
  // prompt (only a 500 asks for FTP credentials). It sends the FTP server an
  // HTTP request and waits for a reply head: the idle server ends that wait
  // after a second, the others only at the proxy's 30 s time limit.
  int ftp_port = fixture_port("ftp_idle");
  if (!use_fixture_proxy("proxy_plain") || !ftp_port)
    GTEST_SKIP() << "fixture servers are not running";
  // The ftp URL goes to the proxy as an HTTP request, so its 503 is a failed reply like any other.
  EXPECT_EQ(fetch("ftp://localhost:" + std::to_string(ftp_port) + "/pub/one.txt"), "<not ready>");
}
