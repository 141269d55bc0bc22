// LineSocket's buffering: lines and raw bytes handed out from the receive
// buffer, and formatted sends. No Win32 here: the connection itself, one
// send and one receive, are the platform's (line_socket_winsock.cc).
#include "net/line_socket.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

// Each part takes at most three digits, so value cannot overflow. "1.2.3" fails at the missing
// third dot, and "1.2.3.4.5" leaves i short of the end.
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

int LineSocket::send_formatted(const char* format, ...) {
  if (!is_open())
    return -1;
  va_list args, again;
  va_start(args, format);
  // The measuring pass below uses up args, so the second pass needs its own copy.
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
  // One send may take only part of the text. A result of 0 counts as failure too, or the loop
  // could spin forever.
  while (sent < length) {
    int r = transmit(line.data() + sent, length - sent);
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
  // close() frees the buffer. The spare bytes leave room for the NUL that read_line() writes at
  // buffer[filled], which is index 1024 when the buffer is full.
  if (!buffer)
    buffer.reset(new char[buffer_size + 3]);
  if (consumed == filled)
    filled = consumed = 0;
  if (filled == buffer_size)
    return 0;
  int r = receive_limited(buffer.get() + filled, buffer_size - filled, false);
  // An error with unread bytes on hand does not close the socket here, because close() would
  // discard them before read_line() can hand them out.
  if (r > 0)
    filled += r;
  else if (r < 0 && consumed == filled)
    close();
  return r;
}

char* LineSocket::read_line() {
  line_cut = false;
  // Unread bytes move to the front so that a line can use the whole buffer. This overwrites the
  // line returned before. The ranges may overlap, hence memmove.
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
      // Clears the line end backwards: for "OK\r\n" indexes 3 and 2 become NUL. An empty line
      // gives "", not nullptr.
      for (int i = index; i >= 0 && (start[i] == '\n' || start[i] == '\r'); --i)
        start[i] = '\0';
      return start;
    }
    searched = filled;
    // Noted before fill(), whose 0 means either a full buffer or an ended connection. Only a full
    // buffer marks the piece as cut; an unterminated last line is returned as whole.
    const bool full = filled == buffer_size;
    if (full || fill() <= 0) {
      if (consumed < filled) {
        line_cut = full;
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
  // Bytes that came in behind the last line go out first, which keeps the stream in order where a
  // body follows its header lines.
  if (consumed < filled) {
    const int delivered = filled - consumed < length ? filled - consumed : length;
    memcpy(out, buffer.get() + consumed, delivered);
    consumed += delivered;
    return delivered;
  }
  // One receive: a large block takes what has come, without waiting for
  // the rest of the caller's buffer.
  const int r = receive_limited(out, length, true);
  if (r < 0)
    close();
  return r;
}

void LineSocket::set_deadline(int ms) {
  has_deadline = true;
  deadline = Clock::now() + std::chrono::milliseconds(ms);
}

void LineSocket::deadline_passes() {
  deadline_hit = true;
  failed("no complete reply within " + std::to_string((socket_time_limit_ms + 999) / 1000) + " s",
         FetchCause::no_answer);
  close();
}

int LineSocket::receive_limited(char* out, int length, bool raw) {
  const Clock::time_point start = Clock::now();
  if (has_deadline && start > deadline) {
    deadline_passes();
    return -1;
  }
  int r = receive(out, length);
  const Clock::time_point end = Clock::now();
  if (has_deadline && end > deadline) {
    deadline_passes();
    return -1;
  }
  if (raw && !speed.count(end - start, r)) {
    close();
    return -1;
  }
  return r;
}

// Only time spent in receives counts, not the caller's pauses. With a limit of 60000 ms, receives
// of 40 s and 25 s that bring 600 and 300 bytes close a window with 900 < 1024: too slow, and it
// stays so.
bool LowSpeedLimit::count(Clock::duration waited, int received) {
  if (slow)
    return false;
  window_waited += waited;
  if (received > 0)
    window_bytes += received;
  if (window_waited >= std::chrono::milliseconds(socket_time_limit_ms)) {
    if (window_bytes < bytes) {
      slow = true;
      return false;
    }
    window_waited = Clock::duration::zero();
    window_bytes = 0;
  }
  return true;
}
