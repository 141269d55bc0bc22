// A connected TCP stream socket with a small receive buffer, read by lines
// (protocol replies) or raw bytes (bodies). Lines are handed out in place.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "net/fetch_cause.h"

// Time limit in milliseconds for connecting, and for each send and receive:
// a peer silent for that long fails the operation (the socket closes).
extern int socket_time_limit_ms;

// The low-speed limit of a transfer: the time its receives have waited is
// counted in windows of socket_time_limit_ms, and a window that brought
// fewer than `bytes` makes the transfer too slow.
class LowSpeedLimit {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr int bytes = 1024;

  // Counts one receive that waited `waited` and brought `received` bytes (0
  // or fewer: none); false once the transfer is too slow.
  bool count(Clock::duration waited, int received);
  bool too_slow() const { return slow; }

private:
  Clock::duration window_waited{};
  long long window_bytes = 0;
  bool slow = false;
};

class LineSocket {
public:
  LineSocket(const std::string& host, int port);
  ~LineSocket() { close(); }
  LineSocket(const LineSocket&) = delete;
  LineSocket& operator=(const LineSocket&) = delete;

  bool is_open() const { return sock != -1; }
  void close();
  // Formats like printf and sends the whole text; the byte count or -1
  // (a failed send closes the socket).
  int send_formatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // One receive into the buffer; the receive result (0 when the buffer is
  // full, -1 when the socket is not open).
  int fill();
  // The next line without its line end, valid until the next read, or
  // nullptr at the end. Lines longer than the buffer come in pieces.
  char* read_line();
  // Whether the last line read was a piece of a longer line (the buffer
  // filled up before its line end came).
  bool last_line_cut() const { return line_cut; }
  // Up to `length` raw bytes: the buffered ones if there are any, else what
  // one receive brings; the count, 0 at the end, <0 on error.
  // Low-speed limit: when the receives of raw bytes have waited for
  // socket_time_limit_ms in all and brought fewer than low_speed_bytes in that
  // time, the read fails and the socket closes (too_slow() tells).
  int read_bytes(char* out, int length);
  bool too_slow() const { return speed.too_slow(); }

  // Every receive from now on must end within `ms`: a receive that ends
  // later fails and closes the socket (deadline_passed() tells), so a peer
  // that trickles a reply cannot hold the reader longer. clear_deadline()
  // lifts it.
  void set_deadline(int ms);
  void clear_deadline() { has_deadline = false; }
  bool deadline_passed() const { return deadline_hit; }
  // Why the socket could not connect, or why a send or receive failed (the
  // system's error number and its text), for the log; empty while nothing
  // failed. The first failure is kept.
  const std::string& failure() const { return failure_text; }
  // The same failure for the user.
  const FetchCause& failure_cause() const { return cause; }
  // Dotted IPv4 address of the connected peer (empty when unknown).
  std::string peer_address() const;

  static constexpr int buffer_size = 1024;
  static constexpr int low_speed_bytes = LowSpeedLimit::bytes;

private:
  // The platform's side: one send or one receive on the connected socket,
  // with the results of send and recv.
  int transmit(const char* data, int length);
  int receive(char* out, int length);
  // receive() under the deadline and, for raw bytes, the low-speed limit.
  int receive_limited(char* out, int length, bool raw);
  void deadline_passes();
  void failed(const std::string& why, FetchCause::Kind kind, long code = 0) {
    if (!failure_text.empty())
      return;
    failure_text = why;
    cause.kind = kind;
    cause.code = code;
  }

  using Clock = std::chrono::steady_clock;

  intptr_t sock = -1;
  std::unique_ptr<char[]> buffer; // buffer_size + 3 bytes, made on first fill
  int filled = 0;
  int consumed = 0;
  bool line_cut = false;
  bool has_deadline = false;
  bool deadline_hit = false;
  Clock::time_point deadline;
  LowSpeedLimit speed;
  std::string failure_text;
  FetchCause cause; // its host is the peer's "host:port"
};

// True when `host` is four dot-separated decimal numbers of 0-255.
bool is_dotted_quad(const std::string& host);
