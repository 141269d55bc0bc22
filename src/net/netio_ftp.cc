#include "net/netio_ftp.h"

#include <optional>
#include <string>

#include "net/credentials.h"
#include "net/ftp_reply.h"
#include "startup/log.h"

namespace {

// The control connection shared by all FTP fetchers (one fetch at a time).
std::unique_ptr<LineSocket> control_socket;
std::optional<std::string> control_host;
int control_port = 0;
std::string last_reply; // the start of the last reply line read

const char* const anonymous_password = "kartova-setup@";

// A line longer than the socket's buffer comes in pieces: only a line's
// first piece can end the reply, and the reply is over once its last line
// has been read to its end (else the rest would be taken for the next reply).
int read_reply_lines() {
  bool in_line = false; // the previous piece was cut before its line end
  int code = 0;
  for (int lines = 0;; ++lines) {
    if (lines == NetIO_FTP::max_reply_lines && control_socket)
      control_socket->close(); // a reply without end
    char* line = control_socket ? control_socket->read_line() : nullptr;
    log(LOG_DETAIL) << "ftp > " << (line ? line : "error") << end_entry;
    if (!line) {
      last_reply.clear();
      return 0;
    }
    if (!in_line) {
      last_reply = line;
      if (ftp_is_last_reply_line(line))
        code = ftp_reply_code(line);
    }
    in_line = control_socket->last_line_cut();
    if (code && !in_line)
      return code;
  }
}

// While it lives, the replies read on the control connection must be
// complete within the socket time limit, however the peer paces them: the
// connection closes when it passes.
class ReplyDeadline {
public:
  ReplyDeadline() : timed(control_socket && control_socket->is_open()) {
    if (!timed)
      return;
    peer = control_socket->peer_address();
    control_socket->set_deadline(socket_time_limit_ms);
  }
  ~ReplyDeadline() {
    if (!timed || !control_socket)
      return;
    if (control_socket->deadline_passed())
      log(LOG_NORMAL) << "FTP reply from " << peer << " not complete within the time limit of "
                      << (socket_time_limit_ms + 999) / 1000 << " s" << end_entry;
    control_socket->clear_deadline();
  }
  ReplyDeadline(const ReplyDeadline&) = delete;
  ReplyDeadline& operator=(const ReplyDeadline&) = delete;

private:
  const bool timed;
  std::string peer;
};

// One reply; 0 when the connection ended or the reply took too long.
int read_reply() {
  ReplyDeadline deadline;
  return read_reply_lines();
}

} // namespace

void ftp_drop_control_connection() {
  if (control_socket) {
    control_socket->send_formatted("QUIT\r\n");
    control_socket.reset();
  }
  control_host.reset();
  last_reply.clear();
}

NetIO_FTP::NetIO_FTP(const std::string& url, Questions& asked) : NetIO(url, asked) {
  if (port == 0)
    port = 21;
  if (breaks_protocol_line(path))
    return;
  int reply = 0;
  for (int reconnects = 0;; ++reconnects) {
    if (control_host && (*control_host != host || control_port != port))
      ftp_drop_control_connection();
    // A connection the peer has closed is of no further use.
    if (control_socket && !control_socket->is_open())
      ftp_drop_control_connection();
    bool reused = control_socket != nullptr;
    if (!reused && !log_in())
      return;
    reply = passive_reply();
    if ((reply == 421 || (reply == 0 && reused)) && reconnects < max_reconnects) {
      log(LOG_DETAIL) << "FTP timeout -- reconnecting" << end_entry;
      control_host = std::string();
      continue;
    }
    break;
  }
  int address[4], data_port = 0;
  if (reply != 227 || !ftp_parse_pasv(last_reply.c_str(), address, &data_port))
    return;
  // Only the port is taken from the reply: the data connection goes to the
  // host the control connection is talking to.
  data_socket.reset(new LineSocket(control_socket->peer_address(), data_port));
  if (!data_socket->is_open()) {
    data_socket.reset();
    return;
  }
  control_socket->send_formatted("RETR %s\r\n", path.c_str());
  reply = read_reply();
  if (reply != 150 && reply != 125)
    data_socket.reset();
}

bool NetIO_FTP::log_in() {
  control_socket.reset(new LineSocket(host, port));
  read_reply();
  // Only what was typed for this server's origin is sent to it.
  const UserPassword& typed = ftp_credentials.of(url);
  int reply = 0;
  for (int prompts = 0;; ++prompts) {
    if ((typed.user && breaks_protocol_line(*typed.user)) ||
        (typed.password && breaks_protocol_line(*typed.password)))
      break;
    if (typed.user)
      control_socket->send_formatted("USER %s\r\n", typed.user->c_str());
    else
      control_socket->send_formatted("USER anonymous\r\n");
    reply = read_reply();
    if (reply == 331) {
      if (typed.password)
        control_socket->send_formatted("PASS %s\r\n", typed.password->c_str());
      else
        control_socket->send_formatted("PASS %s\r\n", anonymous_password);
      reply = read_reply();
    }
    if (reply != 530 || prompts >= max_credential_retries)
      break;
    ask_ftp_credentials();
    if (!typed.complete())
      break;
  }
  if (reply < 200 || reply > 299) {
    control_socket.reset();
    return false;
  }
  control_host = host;
  control_port = port;
  control_socket->send_formatted("TYPE I\r\n");
  read_reply();
  return true;
}

// Asks for passive mode, passing over completion notices (226) of earlier
// transfers on this connection.
int NetIO_FTP::passive_reply() {
  control_socket->send_formatted("PASV\r\n");
  // The notices come first and share the reply's time.
  ReplyDeadline deadline;
  int reply;
  int skipped = 0;
  do
    reply = read_reply_lines();
  while (reply == 226 && ++skipped <= max_skipped_notices);
  return reply == 226 ? 0 : reply;
}

bool NetIO_FTP::is_ready() {
  return data_socket && data_socket->is_open();
}

int NetIO_FTP::read_block(char* buffer, int length) {
  if (!data_socket)
    return 0;
  int count = data_socket->read_bytes(buffer, length);
  if (count < 0 && data_socket->too_slow() && !slow_logged) {
    slow_logged = true;
    log_transfer_too_slow(url);
  }
  return count;
}
