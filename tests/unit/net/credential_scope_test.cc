// Credentials typed for one server stay with its origin: after a redirect to
// another host the request carries none, in our HTTP client and through
// WinINet alike; on the same origin they go on as before.
#include <atomic>

#include "net/credentials.h"
#include "net/net_test_support.h"
#include "net/test_peers.h"

class CredentialScope : public FetcherTest {};

TEST_F(CredentialScope, TypedCredentialsDoNotFollowARedirectToAnotherHost) {
  NEED_DISPLAY();
  const std::string granted = "Authorization: Basic " + base64_user_password("user", "pw");
  struct Case {
    const char* what;
    int type;
    bool same_origin;
  } cases[] = {
      {"our HTTP client, to another host", CONNECTION_DIRECT, false},
      {"our HTTP client, on the same origin", CONNECTION_DIRECT, true},
      {"WinINet, to another host", CONNECTION_IE5, false},
      {"WinINet, on the same origin", CONNECTION_IE5, true},
  };
  for (const Case& c : cases) {
    clear_credentials();
    connection_type = c.type;
    // The other host: the same machine by another name.
    HttpPeer other({"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"});
    const std::string target =
        c.same_origin ? "/moved" : "http://localhost:" + std::to_string(other.port()) + "/x";
    // Asks for credentials; given them, redirects (and serves /moved).
    std::atomic<int> moved_unauthorized{0};
    ScriptServer asking([&](PeerConnection& conn, int) {
      for (;;) {
        std::string request = conn.read_until("\r\n\r\n");
        if (request.empty())
          return;
        const bool moved = request.compare(0, 11, "GET /moved ") == 0;
        if (request.find(granted) == std::string::npos) {
          moved_unauthorized += moved;
          conn.send_text("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
                         "Content-Length: 6\r\n\r\ndenied");
        } else if (moved) {
          conn.send_text("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\n"
                         "payload");
          return;
        } else {
          conn.send_text("HTTP/1.1 302 Found\r\nLocation: " + target +
                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          return;
        }
      }
    });
    PromptAnswerer answer("user", "pw");
    EXPECT_EQ(fetch(asking.url("/secret")), c.same_origin ? "payload" : "hello") << c.what;
    // Asked once: on the same origin what was typed goes on by itself.
    EXPECT_EQ(answer.answers(), 1) << c.what;
    if (c.same_origin)
      continue;
    ASSERT_EQ(other.requests().size(), 1u) << c.what;
    EXPECT_EQ(other.request(0).find("Authorization"), std::string::npos) << c.what << ":\n"
                                                                         << other.request(0);
  }
}
