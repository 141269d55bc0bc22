// The credential pairs shared by the streams of parallel fetches, over the
// scripted peers: a prompt fills a pair while other streams send it, and
// streams refused at once wait for one prompt's answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "install/fetch_streams.h"
#include "net/connection.h"
#include "net/credentials.h"
#include "net/netio.h"
#include "net/netio_ftp.h"
#include "net/netio_http.h"
#include "scripted_peer.h"

namespace {

using namespace std::chrono_literals;

const std::string ok = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
const std::string proxy_refusal =
    "HTTP/1.0 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n";
const std::string server_refusal = "HTTP/1.0 401 Unauthorized\r\nContent-Length: 0\r\n\r\n";

// Each prompt is answered OK with the next of two pairs of its kind, after
// `delay` (a user takes a while to type).
class TypedInTurn : public Questions {
public:
  explicit TypedInTurn(std::chrono::milliseconds typing = 0ms) : delay(typing) {}
  int ask(const Box&) override { return 1; }
  int ask_credentials(Credentials which, std::optional<std::string>& user,
                      std::optional<std::string>& password) override {
    const int turn = prompts++ % 2 + 1;
    std::this_thread::sleep_for(delay);
    const std::string prefix = which == Credentials::proxy ? "p"
                               : which == Credentials::ftp ? "f"
                                                           : "s";
    user = prefix + "user" + std::to_string(turn);
    password = prefix + "secret" + std::to_string(turn);
    return 0;
  }
  std::atomic<int> prompts{0};
  const std::chrono::milliseconds delay;
};

void load_script(const std::vector<std::string>& replies) {
  std::string script;
  for (const std::string& reply : replies)
    script += reply + "\f";
  scripted_peer::load(reinterpret_cast<const uint8_t*>(script.data()), script.size());
}

template <typename Fetcher = NetIO_HTTP>
std::string fetch(const std::string& url, Questions& questions) {
  Fetcher io(url, questions);
  if (!io.is_ready())
    return "<not ready>";
  std::string body;
  char buffer[64];
  for (int got; (got = io.read_block(buffer, sizeof buffer)) > 0;)
    body.append(buffer, size_t(got));
  return body;
}

// Runs fetch_job(stream) on `streams` threads that start together.
void in_streams(int streams, const std::function<void(int)>& fetch_job) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int stream = 0; stream < streams; ++stream)
    threads.emplace_back([&, stream] {
      ++ready;
      while (ready.load() < streams)
        std::this_thread::yield();
      fetch_job(stream);
    });
  for (std::thread& thread : threads)
    thread.join();
}

class CredentialThreads : public ::testing::Test {
protected:
  void SetUp() override {
    connection_type = CONNECTION_PROXY;
    proxy_host = "proxy.example";
    proxy_port = 3128;
    forget();
  }
  void TearDown() override {
    ftp_drop_control_connection();
    forget();
    scripted_peer::load(nullptr, 0);
    connection_type = CONNECTION_DIRECT;
  }
  static void forget() {
    server_credentials.clear();
    proxy_credentials.set({});
    ftp_credentials.clear();
  }
};

} // namespace

// Refusals come to every stream in turn, so that one stream's prompt fills
// a pair while the others send theirs: each request carries a whole pair
// that was typed, never the user name of one answer with the password of
// another.
TEST_F(CredentialThreads, StreamsSendWholePairsWhilePromptsFillThem) {
  std::vector<std::string> replies;
  for (int i = 0; i < 150; ++i)
    replies.insert(replies.end(), {proxy_refusal, ok, server_refusal, ok});
  load_script(replies);
  TypedInTurn typed;
  SerialQuestions one_at_a_time(typed);
  in_streams(4, [&](int) {
    for (int n = 0; n < 30; ++n)
      fetch("http://site.example/f", one_at_a_time);
  });
  EXPECT_GT(typed.prompts.load(), 0);
  std::set<std::string> whole;
  for (const char* kind : {"p", "s"})
    for (const char* turn : {"1", "2"})
      whole.insert(base64_user_password(std::string(kind) + "user" + turn,
                                        std::string(kind) + "secret" + turn));
  int sent_pairs = 0;
  for (const std::string& line : scripted_peer::sent())
    for (const std::string field : {"Proxy-Authorization: Basic ", "Authorization: Basic "})
      if (line.compare(0, field.size(), field) == 0) {
        ++sent_pairs;
        EXPECT_EQ(whole.count(line.substr(field.size(), line.size() - field.size() - 2)), 1u)
            << line;
      }
  EXPECT_GT(sent_pairs, 0);
}

// Streams that the proxy refuses at once wait for the answer of the one
// prompt and go on with it.
TEST_F(CredentialThreads, StreamsRefusedAtOnceShareOnePrompt) {
  const int streams = 4;
  std::vector<std::string> replies(streams, proxy_refusal);
  replies.insert(replies.end(), 2 * streams, ok);
  load_script(replies);
  TypedInTurn typed(200ms);
  SerialQuestions one_at_a_time(typed);
  std::atomic<int> fetched{0};
  in_streams(streams, [&](int) {
    if (fetch("http://site.example/f", one_at_a_time) == "ok")
      ++fetched;
  });
  EXPECT_EQ(typed.prompts.load(), 1);
  EXPECT_EQ(fetched.load(), streams);
}

// FTP logins refused once on every connection: while one stream's prompt
// discards and renews the pair, the others log in with a copy of theirs,
// whole (or anonymously, before anything was typed). What follows the
// login does not matter here.
TEST_F(CredentialThreads, FtpLoginsGoOnWithTheirPairWhileAnotherStreamRenewsIt) {
  const std::string server = "220 ready\r\n331 password\r\n530 refused\r\n331 password\r\n"
                             "230 in\r\n200 binary\r\n227 passive (127,0,0,1,4,1)\r\n"
                             "150 sending\r\n226 sent\r\n";
  load_script(std::vector<std::string>(400, server));
  TypedInTurn typed;
  SerialQuestions one_at_a_time(typed);
  in_streams(4, [&](int) {
    for (int n = 0; n < 15; ++n)
      fetch<NetIO_FTP>("ftp://ftp.example/f", one_at_a_time);
  });
  EXPECT_GT(typed.prompts.load(), 0);
  const std::set<std::string> anonymous = {"USER anonymous\r\n", "PASS kartova-setup@\r\n"};
  const std::set<std::string> typed_logins = {"USER fuser1\r\n", "USER fuser2\r\n",
                                              "PASS fsecret1\r\n", "PASS fsecret2\r\n"};
  int typed_sent = 0;
  for (const std::string& line : scripted_peer::sent()) {
    if (line.compare(0, 5, "USER ") != 0 && line.compare(0, 5, "PASS ") != 0)
      continue;
    typed_sent += int(typed_logins.count(line));
    EXPECT_EQ(anonymous.count(line) + typed_logins.count(line), 1u) << line;
  }
  EXPECT_GT(typed_sent, 0);
}
