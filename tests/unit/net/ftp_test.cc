// The FTP fetcher against pyftpdlib servers started by the test fixture.
// Each server records the commands it receives in <name>.log.
#include <algorithm>
#include <fstream>
#include <map>

#include "net/net_test_support.h"
#include "net/netio_ftp.h"
#include "net/test_peers.h"

namespace {

std::string test_bytes(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<char>(i * 7);
  return out;
}

// Everything the server recorded: its commands and the "(open)" and
// "(closed)" marks of its connections.
std::vector<std::string> server_log(const std::string& server) {
  std::ifstream in(server + ".log");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

bool is_mark(const std::string& line) {
  return !line.empty() && line[0] == '(';
}

// Polls `done` on the server's log until it holds or 20 s pass.
template <typename Condition>
std::vector<std::string> wait_for_log(const std::string& server, Condition done) {
  std::vector<std::string> log = server_log(server);
  for (DWORD start = GetTickCount(); !done(log) && GetTickCount() - start < 20000;) {
    Sleep(20);
    log = server_log(server);
  }
  return log;
}

} // namespace

class Ftp : public FtpFetcherTest {
protected:
  // URL of `file` on fixture server `server` (skips when it is not running).
  std::string url(const std::string& server, const std::string& file,
                  const char* host = "127.0.0.1") {
    int port = fixture_port(server);
    return port ? "ftp://" + std::string(host) + ":" + std::to_string(port) + file : "";
  }
  // Commands the server received since the last call.
  std::vector<std::string> new_commands(const std::string& server) {
    std::vector<std::string> log = server_log(server);
    std::vector<std::string> out;
    for (size_t i = seen[server]; i < log.size(); ++i)
      if (!is_mark(log[i]))
        out.push_back(log[i]);
    seen[server] = log.size();
    return out;
  }
  // Waits until the server has seen `n` connections end since the last
  // call of new_commands (a QUIT gets no answer the client could wait for).
  void wait_closed(const std::string& server, int n) {
    size_t from = seen[server];
    wait_for_log(server, [&](const std::vector<std::string>& all) {
      return all.size() >= from && std::count(all.begin() + from, all.end(), "(closed)") >= n;
    });
  }
  // Starts counting commands once every connection of earlier tests has
  // ended, so that none of their late commands is counted.
  void start_counting(const std::string& server) {
    std::vector<std::string> log = wait_for_log(server, [](const std::vector<std::string>& all) {
      return std::count(all.begin(), all.end(), "(open)") ==
             std::count(all.begin(), all.end(), "(closed)");
    });
    seen[server] = log.size();
  }
  static int count(const std::vector<std::string>& list, const std::string& what) {
    return static_cast<int>(std::count(list.begin(), list.end(), what));
  }
  std::map<std::string, size_t> seen;
};

#define NEED_FIXTURE(server)                                                                       \
  if (!fixture_port(server))                                                                       \
  GTEST_SKIP() << "fixture servers are not running"

TEST_F(Ftp, AnonymousLoginBinaryPassiveRetrieve) {
  NEED_FIXTURE("ftp_main");
  start_counting("ftp_main");
  EXPECT_EQ(fetch(url("ftp_main", "/pub/one.txt")), "first file\n");
  EXPECT_EQ(new_commands("ftp_main"),
            (std::vector<std::string>{"USER", "PASS", "TYPE", "PASV", "SIZE", "RETR"}));
}

TEST_F(Ftp, UserLogin) {
  NEED_FIXTURE("ftp_users");
  ftp_credentials.of(url("ftp_users", "/")) = {"joe", "secret"};
  EXPECT_EQ(fetch(url("ftp_users", "/pub/two.bin")), test_bytes(100000));
}

TEST_F(Ftp, TwoFilesInARowShareOneLogin) {
  NEED_FIXTURE("ftp_main");
  start_counting("ftp_main");
  EXPECT_EQ(fetch(url("ftp_main", "/pub/one.txt")), "first file\n");
  // The second PASV first meets the 226 of the first transfer.
  EXPECT_EQ(fetch(url("ftp_main", "/pub/two.bin")), test_bytes(100000));
  EXPECT_EQ(fetch(url("ftp_main", "/pub/one.txt")), "first file\n");
  std::vector<std::string> sent = new_commands("ftp_main");
  EXPECT_EQ(count(sent, "USER"), 1);
  EXPECT_EQ(count(sent, "RETR"), 3);
}

TEST_F(Ftp, AnotherHostEndsTheOldConnectionWithQuit) {
  NEED_FIXTURE("ftp_main");
  start_counting("ftp_main");
  EXPECT_EQ(fetch(url("ftp_main", "/pub/one.txt")), "first file\n");
  EXPECT_EQ(fetch(url("ftp_main", "/pub/one.txt", "localhost")), "first file\n");
  wait_closed("ftp_main", 1); // the first connection quits
  std::vector<std::string> sent = new_commands("ftp_main");
  EXPECT_EQ(count(sent, "USER"), 2);
  EXPECT_EQ(count(sent, "QUIT"), 1);
}

TEST_F(Ftp, MissingFileFailsAndKeepsTheConnection) {
  NEED_FIXTURE("ftp_main");
  start_counting("ftp_main");
  EXPECT_EQ(fetch(url("ftp_main", "/pub/missing")), "<not ready>");
  EXPECT_EQ(fetch(url("ftp_main", "/pub/one.txt")), "first file\n");
  EXPECT_EQ(count(new_commands("ftp_main"), "USER"), 1);
}

TEST_F(Ftp, RestartPointContinuesAPartialCopy) {
  NEED_FIXTURE("ftp_main");
  start_counting("ftp_main");
  std::unique_ptr<NetIO> io(
      NetIO::create_for_url(url("ftp_main", "/pub/two.bin"), questions, {40000, 100000}));
  ASSERT_TRUE(io);
  EXPECT_EQ(io->resumed_at, 40000);
  EXPECT_EQ(read_all(*io), test_bytes(100000).substr(40000));
  EXPECT_FALSE(io->cut_short());
  io.reset();
  // The connection goes on with the next file, from its start.
  EXPECT_EQ(fetch(url("ftp_main", "/pub/one.txt")), "first file\n");
  EXPECT_EQ(new_commands("ftp_main"),
            (std::vector<std::string>{"USER", "PASS", "TYPE", "PASV", "REST", "RETR", "PASV",
                                      "SIZE", "RETR"}));
}

TEST_F(Ftp, MultiLineGreetingIsReadToItsLastLine) {
  NEED_FIXTURE("ftp_greet");
  EXPECT_EQ(fetch(url("ftp_greet", "/pub/one.txt")), "first file\n");
}

TEST_F(Ftp, PassiveAddressOfTheReplyIsIgnored) {
  // This server names 10.123.45.67 in its 227 replies.
  NEED_FIXTURE("ftp_masq");
  EXPECT_EQ(fetch(url("ftp_masq", "/pub/one.txt")), "first file\n");
}

TEST_F(Ftp, IdleTimeoutReplyReconnects) {
  NEED_FIXTURE("ftp_idle");
  start_counting("ftp_idle");
  EXPECT_EQ(fetch(url("ftp_idle", "/pub/one.txt")), "first file\n");
  // The server closes idle connections after 1 s with 421.
  wait_closed("ftp_idle", 1);
  EXPECT_EQ(fetch(url("ftp_idle", "/pub/two.bin")), test_bytes(100000));
  EXPECT_EQ(count(new_commands("ftp_idle"), "USER"), 2);
}

TEST_F(Ftp, RefusedLoginAsksForCredentials) {
  NEED_FIXTURE("ftp_users");
  NEED_DISPLAY();
  start_counting("ftp_users");
  PromptAnswerer answer("joe", "secret");
  EXPECT_EQ(fetch(url("ftp_users", "/pub/one.txt")), "first file\n");
  EXPECT_TRUE(answer.seen());
  EXPECT_EQ(ftp_credentials.of(url("ftp_users", "/")).user, std::optional<std::string>("joe"));
  EXPECT_EQ(count(new_commands("ftp_users"), "USER"), 2);
}

TEST_F(Ftp, RefusedLoginUnattendedFailsAtOnce) {
  NEED_FIXTURE("ftp_users");
  unattended_mode = true;
  ftp_credentials.of(url("ftp_users", "/")) = {"joe", "wrong"};
  start_counting("ftp_users");
  EXPECT_EQ(fetch(url("ftp_users", "/pub/one.txt")), "<not ready>");
  EXPECT_FALSE(ftp_credentials.of(url("ftp_users", "/")).user);
  EXPECT_EQ(count(new_commands("ftp_users"), "USER"), 1);
}

TEST_F(Ftp, DisabledPromptOnlyDiscardsTheCredentials) {
  NetIO io("ftp://h/x", questions);
  io.ftp_auth_enabled = 0;
  ftp_credentials.of("ftp://h/") = {"u", "p"};
  EXPECT_EQ(io.ask_ftp_credentials(), 2);
  EXPECT_FALSE(ftp_credentials.of("ftp://h/").user);
  EXPECT_FALSE(ftp_credentials.of("ftp://h/").password);
}

TEST_F(Ftp, PathsThatWouldAddCommandsAreRefused) {
  NEED_FIXTURE("ftp_main");
  start_counting("ftp_main");
  EXPECT_EQ(fetch(url("ftp_main", "/pub/one.txt\r\nDELE /pub/one.txt")), "<not ready>");
  EXPECT_EQ(count(new_commands("ftp_main"), "DELE"), 0);
}
