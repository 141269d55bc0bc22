// LineSocket's connection, sending and receiving over the scripted peers
// (the buffering and line splitting are the program's own, line_socket.cc).
#include "net/line_socket.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "scripted_peer.h"

int socket_time_limit_ms = 60000;

namespace {

struct Connection {
  std::string bytes;
  size_t offset = 0;
  size_t piece = 1;
  bool endless = false; // the bytes come round again for ever
};

// A connection whose bytes start so is a peer that never stops sending.
const std::string endless_mark = "ENDLESS:";

struct Script {
  std::vector<std::string> parts;
  size_t next_part = 0;
  std::map<intptr_t, Connection> open;
  intptr_t next_id = 1;
  std::vector<std::string> sent;
};

Script& script() {
  static Script instance;
  return instance;
}

// Fetchers on several threads (the thread tests) share the script.
std::mutex script_lock;

} // namespace

namespace scripted_peer {

void load(const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> guard(script_lock);
  Script& s = script();
  s.parts.clear();
  s.next_part = 0;
  s.open.clear();
  s.sent.clear();
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (;;) {
    size_t cut = all.find('\f', start);
    s.parts.push_back(all.substr(start, cut == std::string::npos ? cut : cut - start));
    if (cut == std::string::npos)
      break;
    start = cut + 1;
  }
}

const std::vector<std::string>& sent() {
  std::lock_guard<std::mutex> guard(script_lock);
  return script().sent;
}

int connections() {
  std::lock_guard<std::mutex> guard(script_lock);
  return int(script().next_part);
}

} // namespace scripted_peer

LineSocket::LineSocket(const std::string&, int) {
  std::lock_guard<std::mutex> guard(script_lock);
  Script& s = script();
  if (s.next_part >= s.parts.size())
    return; // nobody listens
  Connection& c = s.open[s.next_id];
  c.bytes = s.parts[s.next_part];
  if (c.bytes.compare(0, endless_mark.size(), endless_mark) == 0 &&
      c.bytes.size() > endless_mark.size()) {
    c.bytes.erase(0, endless_mark.size());
    c.endless = true;
  }
  c.piece = 1 + s.next_part * 7 % 13;
  ++s.next_part;
  sock = s.next_id++;
}

void LineSocket::close() {
  std::lock_guard<std::mutex> guard(script_lock);
  script().open.erase(sock);
  sock = -1;
  buffer.reset();
  filled = consumed = 0;
}

int LineSocket::transmit(const char* data, int length) {
  std::string text(data, size_t(length));
  // One protocol line per send, ending in CR LF and holding no other line end.
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0 ||
      text.find_first_of(std::string("\r\n\0", 3)) != text.size() - 2)
    __builtin_trap();
  std::lock_guard<std::mutex> guard(script_lock);
  script().sent.push_back(text);
  return length;
}

int LineSocket::receive(char* out, int length) {
  std::lock_guard<std::mutex> guard(script_lock);
  auto found = script().open.find(sock);
  if (found == script().open.end())
    return -1;
  Connection& c = found->second;
  if (c.endless && c.offset == c.bytes.size())
    c.offset = 0;
  size_t left = c.bytes.size() - c.offset;
  // Piece sizes change from receive to receive, so lines and bodies arrive
  // split at every place.
  size_t count = std::min({left, size_t(length), c.piece});
  c.piece = c.piece * 5 % 1031 + 1;
  c.bytes.copy(out, count, c.offset);
  c.offset += count;
  return int(count);
}

std::string LineSocket::peer_address() const {
  return is_open() ? "127.0.0.1" : std::string();
}
