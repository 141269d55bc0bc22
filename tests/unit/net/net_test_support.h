// Shared set-up of the fetcher tests: every test starts from a direct
// connection without credentials and puts the process-wide state back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
    proxy_user.reset();
    proxy_password.reset();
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
