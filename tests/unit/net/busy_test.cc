// A server's refusal for want of room, as each fetcher tells it: HTTP 503
// and 429 (with Retry-After in either form) from our HTTP fetcher and from
// WinINet, FTP 421 at any step of the login; other failures are not told so.
#include "net/connection.h"
#include "net/net_test_support.h"
#include "net/netio_ftp.h"
#include "net/test_peers.h"

namespace {

struct Told {
  bool ready;
  ServerBusy busy;
};

Told fetched(const std::string& url, Questions& questions) {
  ServerBusy busy;
  std::unique_ptr<NetIO> io(NetIO::create_for_url(url, questions, PartialCopy(), &busy));
  return {io != nullptr, busy};
}

} // namespace

using Busy = FtpFetcherTest;

TEST_F(Busy, HttpRefusalsForWantOfRoomAreToldWithTheirRetryAfter) {
  struct Case {
    const char* reply;
    bool refused;
    int retry_after_s;
  } cases[] = {
      {"HTTP/1.0 503 Service Unavailable\r\nRetry-After: 7\r\n\r\nbusy", true, 7},
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy", true, -1},
      {"HTTP/1.0 429 Too Many Requests\r\nretry-after:3\r\n\r\n", true, 3},
      {"HTTP/1.0 503 x\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
       "Retry-After: Sun, 06 Nov 1994 08:49:52 GMT\r\n\r\n",
       true, 15},
      {"HTTP/1.0 503 x\r\nRetry-After: soon\r\n\r\n", true, -1},
      {"HTTP/1.0 404 Not Found\r\nRetry-After: 7\r\n\r\n", false, -1},
      {"HTTP/1.0 500 Internal Server Error\r\n\r\n", false, -1},
      {"HTTP/1.0 502 Bad Gateway\r\nRetry-After: 7\r\n\r\n", false, -1},
  };
  for (int type : {CONNECTION_DIRECT, CONNECTION_IE5}) {
    connection_type = type;
    for (const Case& c : cases) {
      HttpPeer peer({c.reply});
      Told told = fetched(peer.url("/a.tar.bz2"), questions);
      EXPECT_FALSE(told.ready) << type << " " << c.reply;
      EXPECT_EQ(c.refused, told.busy.refused) << type << " " << c.reply;
      EXPECT_EQ(c.retry_after_s, told.busy.retry_after_s) << type << " " << c.reply;
    }
  }
  HttpPeer peer({"HTTP/1.0 200 OK\r\nRetry-After: 7\r\nContent-Length: 2\r\n\r\nok"});
  Told told = fetched(peer.url("/a.tar.bz2"), questions);
  EXPECT_TRUE(told.ready);
  EXPECT_FALSE(told.busy.refused);
}

// A control connection that greets with `greeting` and answers USER and
// PASS as given; the commands it received are recorded.
class FtpLogin : public ScriptServer {
public:
  FtpLogin(const std::string& greeting, const std::string& user_reply,
           const std::string& pass_reply)
      : ScriptServer([=](PeerConnection& c, int index) {
          c.send_text(greeting);
          for (std::string command; !(command = c.read_line()).empty();) {
            record(index, command);
            if (command.compare(0, 4, "USER") == 0)
              c.send_text(user_reply);
            else if (command.compare(0, 4, "PASS") == 0)
              c.send_text(pass_reply);
            else
              c.send_text("502 No.\r\n");
          }
        }) {}
  std::string url() const { return "ftp://127.0.0.1:" + std::to_string(port()) + "/pub/f"; }
};

TEST_F(Busy, FtpRefusalAtLoginIsToldAndNothingElseIs) {
  unattended_mode = true; // a refused login asks nobody
  struct Case {
    const char* what;
    const char* greeting;
    const char* user_reply;
    const char* pass_reply;
    bool refused;
  } cases[] = {
      {"greeting", "421 Too many connections.\r\n", "331 x\r\n", "230 x\r\n", true},
      {"greeting of two lines", "421-Too many users.\r\n421 Try later.\r\n", "331 x\r\n",
       "230 x\r\n", true},
      {"USER", "220 Ready.\r\n", "421 Too many from your address.\r\n", "230 x\r\n", true},
      {"PASS", "220 Ready.\r\n", "331 Password.\r\n", "421 No room.\r\n", true},
      {"login refused", "220 Ready.\r\n", "331 Password.\r\n", "530 Not logged in.\r\n", false},
      {"greeting 120", "120 Wait.\r\n", "421 x\r\n", "230 x\r\n", true},
      {"other greeting", "554 No.\r\n", "500 x\r\n", "500 x\r\n", false},
  };
  for (const Case& c : cases) {
    FtpLogin server(c.greeting, c.user_reply, c.pass_reply);
    Told told = fetched(server.url(), questions);
    EXPECT_FALSE(told.ready) << c.what;
    EXPECT_EQ(c.refused, told.busy.refused) << c.what;
    EXPECT_EQ(-1, told.busy.retry_after_s) << c.what;
    ftp_drop_control_connection();
  }
}
