// LineSocket over Windows Sockets 1.1: connecting with a time limit, one
// send, one receive, the peer's address.
#include "net/line_socket.h"

#include <winsock.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "startup/msg.h"

int socket_time_limit_ms = 60000;

namespace {

void start_socket_library() {
  // The static initializer runs once, even when several threads make their first socket together.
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
  // Only the first address is used. The AF_INET check ensures that it is four bytes long, the size
  // memcpy takes.
  if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0])
    return false;
  memcpy(address, entry->h_addr_list[0], sizeof *address);
  return true;
}

// "Winsock error N (its text)".
std::string winsock_error(int code) {
  std::string text = system_error_text(code);
  while (!text.empty() && (isspace(static_cast<unsigned char>(text.back())) || text.back() == '.'))
    text.pop_back();
  return "Winsock error " + std::to_string(code) + (text.empty() ? "" : " (" + text + ")");
}

// The error a failed non-blocking connect ended with.
int connect_error(SOCKET s) {
  int error = 0;
  int size = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
    return WSAGetLastError();
  return error;
}

// Connects with the time limit: a non-blocking connect waited for by select,
// then back to blocking mode with send and receive time limits. Empty when
// connected, else why not, with the error number in `code` (0 when the
// time limit passed).
std::string connect_within_limit(SOCKET s, const sockaddr_in& peer, int& code) {
  u_long non_blocking = 1;
  ioctlsocket(s, FIONBIO, &non_blocking);
  if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK)
      return winsock_error(code = error);
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit = {socket_time_limit_ms / 1000, (socket_time_limit_ms % 1000) * 1000};
    const int ready = select(0, nullptr, &writable, &failed, &limit);
    if (ready == 0)
      return "no answer within " + std::to_string((socket_time_limit_ms + 999) / 1000) + " s";
    if (ready < 0)
      return winsock_error(code = WSAGetLastError());
    if (!FD_ISSET(s, &writable)) {
      code = connect_error(s);
      if (code)
        return winsock_error(code);
      code = WSAECONNREFUSED; // what the log's "refused" says
      return "refused";
    }
  }
  u_long blocking = 0;
  ioctlsocket(s, FIONBIO, &blocking);
  DWORD limit_ms = socket_time_limit_ms;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit_ms), sizeof limit_ms);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit_ms), sizeof limit_ms);
  return std::string();
}

} // namespace

LineSocket::LineSocket(const std::string& host, int port) {
  start_socket_library();
  cause.host = host + ":" + std::to_string(port);
  sockaddr_in peer = {};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<u_short>(port));
  if (!resolve(host, &peer.sin_addr)) {
    const int error = WSAGetLastError();
    failed("cannot resolve the host name `" + host + "': " + winsock_error(error),
           FetchCause::host_unknown, error);
    cause.host = host;
    debug_print("Can't resolve `%s'\n", host.c_str());
    return;
  }
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) {
    const int error = WSAGetLastError();
    failed("cannot create a socket: " + winsock_error(error), FetchCause::connect_failed, error);
    debug_print("Can't create socket, %d", WSAGetLastError());
    return;
  }
  int code = 0;
  const std::string why_not = connect_within_limit(s, peer, code);
  if (!why_not.empty()) {
    failed("cannot connect to " + host + ":" + std::to_string(port) + ": " + why_not,
           code ? FetchCause::connect_failed : FetchCause::no_answer, code);
    debug_print("Can't connect to %s:%d", host.c_str(), port);
    closesocket(s);
    return;
  }
  sock = static_cast<intptr_t>(s);
}

// May be called repeatedly. It drops unread bytes and invalidates any line read_line() returned;
// the counters go to 0 along with the buffer.
void LineSocket::close() {
  if (sock != -1)
    closesocket(static_cast<SOCKET>(sock));
  sock = -1;
  buffer.reset();
  filled = consumed = 0;
}

std::string LineSocket::peer_address() const {
  if (!is_open())
    return std::string();
  sockaddr_in peer = {};
  int size = sizeof peer;
  if (getpeername(static_cast<SOCKET>(sock), reinterpret_cast<sockaddr*>(&peer), &size) != 0)
    return std::string();
  // inet_ntoa returns a buffer that later calls reuse; the std::string result copies it.
  return inet_ntoa(peer.sin_addr);
}

int LineSocket::transmit(const char* data, int length) {
  const int sent = send(static_cast<SOCKET>(sock), data, length, 0);
  if (sent < 0) {
    const int error = WSAGetLastError();
    failed("sending failed: " + winsock_error(error), FetchCause::closed, error);
  }
  return sent;
}

int LineSocket::receive(char* out, int length) {
  const int received = recv(static_cast<SOCKET>(sock), out, length, 0);
  if (received < 0) {
    const int error = WSAGetLastError();
    if (error == WSAETIMEDOUT)
      failed("no answer within " + std::to_string((socket_time_limit_ms + 999) / 1000) + " s",
             FetchCause::no_answer);
    else
      failed("receiving failed: " + winsock_error(error), FetchCause::closed, error);
  }
  return received;
}
