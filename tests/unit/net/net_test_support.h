// Shared set-up of the fetcher tests: every test starts from a direct
// connection without credentials and puts the process-wide state back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/connection.h"
#include "net/credentials.h"
#include "net/line_socket.h"
#include "net/netio.h"
#include "net/netio_ftp.h"
#include "startup/state.h"
#include "ui/boxes.h"

class FetcherTest : public testing::Test {
protected:
  void SetUp() override {
    saved_type = connection_type;
    saved_unattended = unattended_mode;
    connection_type = CONNECTION_DIRECT;
    unattended_mode = false;
    clear_credentials();
  }
  void TearDown() override {
    connection_type = saved_type;
    unattended_mode = saved_unattended;
    proxy_host.clear();
    proxy_port = 0;
    clear_credentials();
  }
  static void clear_credentials() {
    server_credentials.clear();
    proxy_credentials.set({});
    ftp_credentials.clear();
  }
  void use_proxy(int port) {
    connection_type = CONNECTION_PROXY;
    proxy_host = "127.0.0.1";
    proxy_port = port;
  }
  // The body up to the first read that yields nothing; that read's result
  // (0 at the end, <0 on error) goes to `last`.
  static std::string read_all(NetIO& io, int* last = nullptr) {
    std::string out;
    char block[8192];
    int r;
    while ((r = io.read_block(block, sizeof block)) > 0)
      out.append(block, r);
    if (last)
      *last = r;
    return out;
  }
  // Opens `url` through the factory; the body when it is ready, else
  // "<not ready>".
  std::string fetch(const std::string& url, int* size = nullptr) {
    std::unique_ptr<NetIO> io(NetIO::create_for_url(url, questions));
    if (!io)
      return "<not ready>";
    if (size)
      *size = io->expected_size;
    return read_all(*io);
  }

  int saved_type = 0;
  bool saved_unattended = false;
  // The program's questions: prompts on screen, or the unattended answers.
  QuestionsOver questions{nullptr};
};

// A partial copy of the first 4 of 10 bytes: the replies to its range
// request that an HTTP fetcher may get, and what it must make of them. Only
// a 206 that is exactly the rest continues the copy; a 200 is read whole;
// after anything else the whole is asked for again (and gets
// range_whole_reply).
struct RangeReply {
  const char* what;
  std::string reply;
  std::string body; // what the fetcher yields
  int64_t resumed_at;
  int requests; // a second one asks for the whole
};

const std::string range_whole_reply = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789";

inline std::vector<RangeReply> range_replies() {
  const std::string partial = "HTTP/1.0 206 Partial Content\r\n";
  return {
      {"206 with the rest",
       partial + "Content-Length: 6\r\ncontent-range: bytes 4-9/10\r\n\r\n456789", "456789", 4, 1},
      {"200: the range ignored", range_whole_reply, "0123456789", 0, 1},
      {"206 from another byte",
       partial + "Content-Length: 10\r\nContent-Range: bytes 0-9/10\r\n\r\n0123456789",
       "0123456789", 0, 2},
      {"206 of a larger resource", partial + "Content-Range: bytes 4-10/11\r\n\r\n4567890",
       "0123456789", 0, 2},
      {"206 without Content-Range", partial + "\r\n456789", "0123456789", 0, 2},
      {"416", "HTTP/1.0 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n", "0123456789", 0,
       2},
  };
}

// FTP fetcher tests: no control connection is kept from one test to the next.
class FtpFetcherTest : public FetcherTest {
protected:
  void SetUp() override {
    FetcherTest::SetUp();
    ftp_drop_control_connection();
  }
  void TearDown() override {
    ftp_drop_control_connection();
    FetcherTest::TearDown();
  }
};

// Sets the socket time limit for one test.
class TimeLimit {
public:
  explicit TimeLimit(int ms) : saved(socket_time_limit_ms) { socket_time_limit_ms = ms; }
  ~TimeLimit() { socket_time_limit_ms = saved; }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

private:
  int saved;
};
