#include "net/netio_ftp.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/credentials.h"
#include "net/ftp_reply.h"
#include "startup/log.h"

namespace {

const char* const anonymous_password = "kartova-setup@";

// A line longer than the socket's buffer comes in pieces: only a line's
// first piece can end the reply, and the reply is over once its last line
// has been read to its end (else the rest would be taken for the next reply).
int read_reply_lines(FtpControl& control) {
  bool in_line = false; // the previous piece was cut before its line end
  int code = 0;
  LineSocket* socket = control.socket.get();
  for (int lines = 0;; ++lines) {
    if (lines == NetIO_FTP::max_reply_lines && socket)
      socket->close(); // a reply without end
    char* line = socket ? socket->read_line() : nullptr;
    log(LOG_DETAIL) << "ftp > " << (line ? line : "error") << end_entry;
    if (!line) {
      control.last_reply.clear();
      return 0;
    }
    if (!in_line) {
      control.last_reply = line;
      if (ftp_is_last_reply_line(line))
        code = ftp_reply_code(line);
    }
    in_line = socket->last_line_cut();
    if (code && !in_line)
      return code;
  }
}

// While it lives, the replies read on the control connection must be
// complete within the socket time limit, however the peer paces them: the
// connection closes when it passes.
class ReplyDeadline {
public:
  explicit ReplyDeadline(FtpControl& control)
      : socket(control.socket.get()), timed(socket && socket->is_open()) {
    if (!timed)
      return;
    peer = socket->peer_address();
    socket->set_deadline(socket_time_limit_ms);
  }
  ~ReplyDeadline() {
    if (!timed)
      return;
    if (socket->deadline_passed())
      log(LOG_NORMAL) << "FTP reply from " << peer << " not complete within the time limit of "
                      << (socket_time_limit_ms + 999) / 1000 << " s" << end_entry;
    socket->clear_deadline();
  }
  ReplyDeadline(const ReplyDeadline&) = delete;
  ReplyDeadline& operator=(const ReplyDeadline&) = delete;

private:
  LineSocket* const socket;
  const bool timed;
  std::string peer;
};

// One reply; 0 when the connection ended or the reply took too long.
int read_reply(FtpControl& control) {
  ReplyDeadline deadline(control);
  return read_reply_lines(control);
}

// A refusal answers its command and leaves the connection usable: a 4yz or
// 5yz reply other than 421 (the server is closing the connection).
bool is_refusal(int reply) {
  return reply >= 400 && reply <= 599 && reply != 421;
}

void quit(std::unique_ptr<FtpControl>& control) {
  if (control && control->socket)
    control->socket->send_formatted("QUIT\r\n");
  control.reset();
}

// The control connections no fetch is using, kept for the next fetch from
// their server. A fetch takes one for its life and gives it back at its end,
// so there are never more of them than fetches ran at once: each parallel
// stream of fetches logs in once and reuses its connection.
std::mutex idle_lock;
std::vector<std::unique_ptr<FtpControl>> idle_controls;

// An idle connection to `host`:`port` that is still open, or none. When
// there is none, the idle ones to other servers are ended, as a new
// connection will take their place.
std::unique_ptr<FtpControl> take_idle_control(const std::string& host, int port) {
  std::vector<std::unique_ptr<FtpControl>> ended;
  std::unique_ptr<FtpControl> found;
  {
    std::lock_guard<std::mutex> guard(idle_lock);
    for (auto it = idle_controls.begin(); it != idle_controls.end(); ++it)
      if ((*it)->host == host && (*it)->port == port && (*it)->socket->is_open()) {
        found = std::move(*it);
        idle_controls.erase(it);
        return found;
      }
    ended.swap(idle_controls);
  }
  for (auto& control : ended)
    quit(control);
  return found;
}

void give_back_control(std::unique_ptr<FtpControl> control) {
  if (!control || !control->socket || !control->socket->is_open())
    return;
  std::lock_guard<std::mutex> guard(idle_lock);
  idle_controls.push_back(std::move(control));
}

} // namespace

void ftp_drop_control_connection() {
  std::vector<std::unique_ptr<FtpControl>> ended;
  {
    std::lock_guard<std::mutex> guard(idle_lock);
    ended.swap(idle_controls);
  }
  for (auto& control : ended)
    quit(control);
}

NetIO_FTP::NetIO_FTP(const std::string& url, Questions& asked, const PartialCopy& partial)
    : NetIO(url, asked), whole_size(partial.size) {
  if (port == 0)
    port = 21;
  if (breaks_protocol_line(path)) {
    fail_because("the URL holds a line end", cause_of(FetchCause::bad_url));
    return;
  }
  const int64_t offset = partial.offset < partial.size ? partial.offset : 0;
  // A server that took the restart point but then refuses the file from
  // there (one that changed meanwhile) may still send it whole.
  if (!start_transfer(offset) && resumed_at > 0 && control) {
    resumed_at = 0;
    start_transfer(0);
  }
}

bool NetIO_FTP::start_transfer(int64_t offset) {
  int reply = 0;
  for (int reconnects = 0;; ++reconnects) {
    if (!control)
      control = take_idle_control(host, port);
    bool reused = control != nullptr;
    if (!reused && !log_in())
      return false;
    reply = passive_reply();
    if ((reply == 421 || (reply == 0 && reused)) && reconnects < max_reconnects) {
      log(LOG_DETAIL) << "FTP timeout -- reconnecting" << end_entry;
      quit(control);
      continue;
    }
    break;
  }
  int address[4], data_port = 0;
  if (!keep_in_step("PASV", reply, reply == 227) ||
      !ftp_parse_pasv(control->last_reply.c_str(), address, &data_port)) {
    failed_at("PASV");
    return false;
  }
  // Only the port is taken from the reply: the data connection goes to the
  // host the control connection is talking to.
  data_socket.reset(new LineSocket(control->socket->peer_address(), data_port));
  if (!data_socket->is_open()) {
    fail_because("data connection: " + data_socket->failure(), data_socket->failure_cause());
    data_socket.reset();
    return false;
  }
  if (!whole_size && !ask_size()) {
    data_socket.reset();
    return false;
  }
  if (offset > 0) {
    control->socket->send_formatted("REST %s\r\n", std::to_string(offset).c_str());
    reply = read_reply(*control);
    if (reply == 350)
      resumed_at = offset;
    else if (!keep_in_step("REST", reply, false)) {
      data_socket.reset();
      return false;
    }
  }
  control->socket->send_formatted("RETR %s\r\n", path.c_str());
  reply = read_reply(*control);
  if (reply != 150 && reply != 125) {
    data_socket.reset();
    // A refusal is told by the reason; a reply out of step by its own line.
    if (keep_in_step("RETR", reply, false))
      failed_at("RETR");
    return false;
  }
  // A size in the reply is of the whole file; after a restart point it
  // may be of the rest, so it is not taken then.
  int64_t size;
  if (!resumed_at && ftp_parse_announced_size(control->last_reply.c_str(), &size))
    announced_size = size;
  if (announced_size)
    expected_size = announced_size;
  in_transfer = true;
  return true;
}

bool NetIO_FTP::keep_in_step(const char* command, int reply, bool expected) {
  if (expected || is_refusal(reply))
    return true;
  const std::string reason = reply ? "the server answered " + std::string(command) + " with \"" +
                                         control->last_reply + "\""
                                   : "no reply from the server to " + std::string(command);
  log(LOG_NORMAL) << "Fetch of " << masked_url(url) << " failed: " << reason << end_entry;
  failure_told(reason, reply ? ftp_reply_cause(control->last_reply) : cause_of(FetchCause::closed));
  quit(control);
  return false;
}

// A server without SIZE, or one that cannot tell the size, refuses it: the
// transfer then goes on with the size unknown.
bool NetIO_FTP::ask_size() {
  control->socket->send_formatted("SIZE %s\r\n", path.c_str());
  const int reply = read_reply(*control);
  int64_t size;
  if (reply == 213 && ftp_parse_size(control->last_reply.c_str(), &size))
    announced_size = size;
  return keep_in_step("SIZE", reply, reply == 213);
}

NetIO_FTP::~NetIO_FTP() {
  data_socket.reset();
  if (in_transfer)
    quit(control);
  else
    give_back_control(std::move(control));
}

bool NetIO_FTP::log_in() {
  control.reset(new FtpControl{std::unique_ptr<LineSocket>(new LineSocket(host, port)), host, port,
                               std::string()});
  LineSocket& socket = *control->socket;
  // A server with no room for another connection says so in its greeting.
  if (read_reply(*control) == 421) {
    busy.refused = true;
    cause = ftp_reply_cause(control->last_reply);
    control.reset();
    return false;
  }
  // Only what was typed for this server's origin is sent to it.
  // A copy: another stream's prompt may renew the pair meanwhile.
  UserPassword typed = ftp_pair();
  int reply = 0;
  for (int prompts = 0;; ++prompts) {
    if ((typed.user && breaks_protocol_line(*typed.user)) ||
        (typed.password && breaks_protocol_line(*typed.password)))
      break;
    if (typed.user)
      socket.send_formatted("USER %s\r\n", typed.user->c_str());
    else
      socket.send_formatted("USER anonymous\r\n");
    reply = read_reply(*control);
    if (reply == 331) {
      if (typed.password)
        socket.send_formatted("PASS %s\r\n", typed.password->c_str());
      else
        socket.send_formatted("PASS %s\r\n", anonymous_password);
      reply = read_reply(*control);
    }
    if (reply != 530 || prompts >= max_credential_retries)
      break;
    ask_ftp_credentials();
    typed = ftp_pair();
    if (!typed.complete())
      break;
  }
  if (reply < 200 || reply > 299) {
    failed_at("the login");
    busy.refused = reply == 421;
    control.reset();
    return false;
  }
  socket.send_formatted("TYPE I\r\n");
  read_reply(*control);
  return true;
}

// Asks for passive mode, passing over completion notices (226) of earlier
// transfers on this connection.
int NetIO_FTP::passive_reply() {
  control->socket->send_formatted("PASV\r\n");
  // The notices come first and share the reply's time.
  ReplyDeadline deadline(*control);
  int reply;
  int skipped = 0;
  do
    reply = read_reply_lines(*control);
  while (reply == 226 && ++skipped <= max_skipped_notices);
  return reply == 226 ? 0 : reply;
}

void NetIO_FTP::failed_at(const char* step) {
  const LineSocket* socket = control ? control->socket.get() : nullptr;
  if (socket && !control->last_reply.empty())
    fail_because("FTP server replied \"" + control->last_reply + "\" to " + step,
                 ftp_reply_cause(control->last_reply));
  else if (socket && !socket->failure().empty())
    fail_because(socket->failure(), socket->failure_cause());
  else
    fail_because(std::string("the FTP control connection closed at ") + step,
                 cause_of(FetchCause::closed));
}

bool NetIO_FTP::is_ready() {
  return data_socket && data_socket->is_open();
}

// A transfer is whole when its final reply completes it (2yz) with as many
// bytes as the server announced. Any other final reply was not the
// completion the connection waits for: it is ended.
void NetIO_FTP::finish_transfer() {
  const int reply = control ? read_reply(*control) : 0;
  const int64_t total = resumed_at + received;
  if (reply < 200 || reply > 299) {
    transfer_failure = reply ? "the server ended the transfer with \"" + control->last_reply + "\""
                             : "no final reply from the server";
    transfer_cause = reply ? ftp_reply_cause(control->last_reply) : cause_of(FetchCause::closed);
    quit(control);
  } else if (announced_size && total != announced_size) {
    transfer_failure = "\"" + control->last_reply + "\" after " + std::to_string(total) +
                       " of the " + std::to_string(announced_size) + " bytes announced";
    transfer_cause = cause_of(FetchCause::wrong_size);
    transfer_cause.received = total;
    transfer_cause.expected = announced_size;
  }
  ended_short = !transfer_failure.empty();
}

int NetIO_FTP::read_block(char* buffer, int length) {
  if (!data_socket)
    return 0;
  int count = data_socket->read_bytes(buffer, length);
  if (count > 0) {
    received += count;
  } else if (count == 0 && in_transfer) {
    in_transfer = false;
    data_socket.reset();
    finish_transfer();
    return 0;
  }
  if (count < 0 && data_socket->too_slow() && !slow_logged) {
    slow_logged = true;
    log_transfer_too_slow(url);
    transfer_cause = cause_of(FetchCause::too_slow);
  }
  return count;
}
