// Peers for the network tests: a scripted TCP server on 127.0.0.1 in its own
// thread that records what it receives, a helper that answers a credential
// prompt as a user would, and the addresses of the servers the test fixture
// started outside the process.
#pragma once

#include <winsock.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One accepted connection as the scripted server sees it.
class PeerConnection {
public:
  explicit PeerConnection(SOCKET s) : sock(s) {}
  // Reads up to and including `terminator` (or until the peer closes).
  std::string read_until(const std::string& terminator);
  std::string read_line() { return read_until("\r\n"); }
  void send_text(const std::string& text);
  // Waits until the peer closes (or `ms` pass); true when it closed.
  bool wait_closed(int ms);
  SOCKET sock;
  std::string pending;
};

class ScriptServer {
public:
  using Handler = std::function<void(PeerConnection&, int index)>;
  // Serves every accepted connection with `handler` (index counts from 0).
  explicit ScriptServer(Handler handler);
  ~ScriptServer();
  int port() const { return port_; }
  std::string url(const std::string& path) const;
  // Everything received so far, one entry per connection.
  std::vector<std::string> received();
  int connections() const { return accepted_.load(); }
  void record(int index, const std::string& text);
  // Set when the server should release connections held open on purpose.
  std::atomic<bool> stopping{false};

private:
  void serve();
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  Handler handler_;
  std::thread thread_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::vector<std::string> received_;
  std::atomic<int> accepted_{0};
};

// An HTTP peer: reads each request head and answers with the next reply in
// the list (the last one repeats). A reply of "" closes at once; "SILENT"
// holds the connection without a word.
class HttpPeer : public ScriptServer {
public:
  explicit HttpPeer(std::vector<std::string> replies);
  std::vector<std::string> requests() { return received(); }
  // Request `i`, or "<none>" when there were fewer.
  std::string request(size_t i) {
    std::vector<std::string> all = received();
    return i < all.size() ? all[i] : "<none>";
  }

private:
  std::vector<std::string> replies_;
};

// Answers every credential prompt of this process while it lives: types the
// values in and presses OK. Of the first prompt it records the caption, the
// texts it opened with and whether OK was enabled.
class PromptAnswerer {
public:
  PromptAnswerer(const std::string& user, const std::string& password);
  ~PromptAnswerer();
  bool seen() const { return seen_; }
  int answers() const { return answers_; }
  std::string caption, initial_user, initial_password;
  bool ok_enabled_at_start = false, ok_enabled_after_typing = false;
  bool ok_enabled_after_clearing_user = true;

private:
  void run();
  std::string user_, password_;
  std::atomic<bool> seen_{false}, done_{false};
  std::atomic<int> answers_{0};
  std::thread thread_;
};

// True when windows can be shown (an X display is set); prompt tests need
// one.
bool have_display();
#define NEED_DISPLAY()                                                                             \
  if (!have_display())                                                                             \
  GTEST_SKIP() << "no display for the prompt"

// Port of a fixture server named in fixture_servers.txt ("name port" lines),
// or 0 when the fixture is not running.
int fixture_port(const std::string& name);
