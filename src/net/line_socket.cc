#include "net/line_socket.h"

#include <winsock.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "startup/msg.h"

int socket_time_limit_ms = 60000;

namespace {

void start_socket_library() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data) == 0;
  }();
  (void)started;
}

bool resolve(const std::string& host, in_addr* address) {
  if (is_dotted_quad(host)) {
    address->s_addr = inet_addr(host.c_str());
    return true;
  }
  hostent* entry = gethostbyname(host.c_str());
  if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0])
    return false;
  memcpy(address, entry->h_addr_list[0], sizeof *address);
  return true;
}

// Connects with the time limit: a non-blocking connect waited for by select,
// then back to blocking mode with send and receive time limits.
bool connect_within_limit(SOCKET s, const sockaddr_in& peer) {
  u_long non_blocking = 1;
  ioctlsocket(s, FIONBIO, &non_blocking);
  if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK)
      return false;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit = {socket_time_limit_ms / 1000, (socket_time_limit_ms % 1000) * 1000};
    if (select(0, nullptr, &writable, &failed, &limit) != 1 || !FD_ISSET(s, &writable))
      return false;
  }
  u_long blocking = 0;
  ioctlsocket(s, FIONBIO, &blocking);
  DWORD limit_ms = socket_time_limit_ms;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit_ms), sizeof limit_ms);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit_ms), sizeof limit_ms);
  return true;
}

} // namespace

bool is_dotted_quad(const std::string& host) {
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    size_t start = i;
    int value = 0;
    while (i < host.size() && host[i] >= '0' && host[i] <= '9' && i - start < 3)
      value = value * 10 + (host[i++] - '0');
    if (i == start || value > 255)
      return false;
    ++parts;
    if (parts < 4) {
      if (i >= host.size() || host[i] != '.')
        return false;
      ++i;
    }
  }
  return i == host.size();
}

LineSocket::LineSocket(const std::string& host, int port) {
  start_socket_library();
  sockaddr_in peer = {};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<u_short>(port));
  if (!resolve(host, &peer.sin_addr)) {
    debug_print("Can't resolve `%s'\n", host.c_str());
    return;
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) {
    debug_print("Can't create socket, %d", WSAGetLastError());
    return;
  }
  if (!connect_within_limit(s, peer)) {
    debug_print("Can't connect to %s:%d", host.c_str(), port);
    closesocket(s);
    return;
  }
  sock = static_cast<intptr_t>(s);
}

void LineSocket::close() {
  if (sock != -1)
    closesocket(static_cast<SOCKET>(sock));
  sock = -1;
  buffer.reset();
  filled = consumed = 0;
}

int LineSocket::send_formatted(const char* format, ...) {
  if (!is_open())
    return -1;
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return -1;
  }
  std::vector<char> line(length + 1);
  vsnprintf(line.data(), line.size(), format, again);
  va_end(again);
  int sent = 0;
  while (sent < length) {
    int r = send(static_cast<SOCKET>(sock), line.data() + sent, length - sent, 0);
    if (r <= 0) {
      close();
      return -1;
    }
    sent += r;
  }
  return sent;
}

int LineSocket::fill() {
  if (!is_open())
    return -1;
  if (!buffer)
    buffer.reset(new char[buffer_size + 3]);
  if (consumed == filled)
    filled = consumed = 0;
  if (filled == buffer_size)
    return 0;
  int r = recv(static_cast<SOCKET>(sock), buffer.get() + filled, buffer_size - filled, 0);
  if (r > 0)
    filled += r;
  else if (r < 0 && consumed == filled)
    close();
  return r;
}

char* LineSocket::read_line() {
  if (consumed > 0 && consumed < filled) {
    memmove(buffer.get(), buffer.get() + consumed, filled - consumed);
    filled -= consumed;
    consumed = 0;
  }
  if (consumed == filled && fill() <= 0)
    return nullptr;
  int searched = consumed;
  for (;;) {
    char* start = buffer.get();
    char* lf = static_cast<char*>(memchr(start + searched, '\n', filled - searched));
    if (lf) {
      int index = lf - start;
      consumed = index + 1;
      for (int i = index; i >= 0 && (start[i] == '\n' || start[i] == '\r'); --i)
        start[i] = '\0';
      return start;
    }
    searched = filled;
    if (filled == buffer_size || fill() <= 0) {
      if (consumed < filled) {
        consumed = filled;
        buffer[filled] = '\0';
        return buffer.get();
      }
      return nullptr;
    }
  }
}

int LineSocket::read_bytes(char* out, int length) {
  if (!is_open())
    return -1;
  int delivered = 0;
  if (consumed < filled) {
    delivered = filled - consumed < length ? filled - consumed : length;
    memcpy(out, buffer.get() + consumed, delivered);
    consumed += delivered;
  }
  int r = 1;
  while (delivered < length) {
    r = recv(static_cast<SOCKET>(sock), out + delivered, length - delivered, 0);
    if (r <= 0) {
      if (r < 0)
        close();
      break;
    }
    delivered += r;
  }
  return delivered > 0 ? delivered : r;
}

std::string LineSocket::peer_address() const {
  if (!is_open())
    return std::string();
  sockaddr_in peer = {};
  int size = sizeof peer;
  if (getpeername(static_cast<SOCKET>(sock), reinterpret_cast<sockaddr*>(&peer), &size) != 0)
    return std::string();
  return inet_ntoa(peer.sin_addr);
}
