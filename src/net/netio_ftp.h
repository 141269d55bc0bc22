// FTP fetcher: logs in on a control connection that is kept between fetches
// and reused for the next file from the same host and port, then retrieves
// the file in binary mode over a passive data connection. Each reply on the
// control connection must be complete within socket_time_limit_ms. Fetches
// may run at once on several threads: each has a control connection of its
// own while it runs.
#pragma once

#include <memory>

#include "net/line_socket.h"
#include "net/netio.h"

// A logged-in control connection and the start of the last reply line
// read on it.
struct FtpControl {
  std::unique_ptr<LineSocket> socket;
  std::string host;
  int port;
  std::string last_reply;
};

class NetIO_FTP : public NetIO {
public:
  // With a partial copy, "REST N" comes before RETR; a reply other than
  // 350 (or a refused RETR after it) fetches the whole file instead.
  // Without one (the size unknown), SIZE asks for the size first.
  NetIO_FTP(const std::string& url, Questions& questions,
            const PartialCopy& partial = PartialCopy());
  // Gives the control connection back for the next fetch from its server
  // when it is in step: every reply read was the answer to its command.
  // One left before the end of its transfer, or whose final reply was not
  // a completion, is ended instead (a reply left unread would be taken for
  // the next command's).
  ~NetIO_FTP() override;
  bool is_ready() override;
  int read_block(char* buffer, int length) override;
  bool cut_short() const override { return ended_short; }

  // Reconnections after a 421 (or a dead control connection) per fetch, and
  // credential prompts per login.
  static constexpr int max_reconnects = 3;
  static constexpr int max_credential_retries = 5;
  // Lines of one reply, and completion notices passed over before a PASV
  // reply: a peer that never stops sending them loses the connection.
  static constexpr int max_reply_lines = 1000;
  static constexpr int max_skipped_notices = 100;

private:
  bool log_in();
  int passive_reply();
  // PASV, the data connection, SIZE when the size is unknown, REST when
  // `offset` is not 0, RETR: whether the transfer started.
  bool start_transfer(int64_t offset);
  // Whether the connection is still in step after `reply` to `command`: it
  // is when the reply is the `expected` one or a refusal; else the fetch
  // fails with a log line and the connection is ended.
  bool keep_in_step(const char* command, int reply, bool expected);
  // SIZE: whether the connection is still in step after it.
  bool ask_size();
  // At the end of the data: the server's final reply and the size it
  // announced tell whether the transfer is whole (else transfer_failure).
  void finish_transfer();

  std::unique_ptr<FtpControl> control; // absent until logged in or taken
  std::unique_ptr<LineSocket> data_socket;
  bool slow_logged = false;   // the data transfer was logged as too slow
  int64_t whole_size = 0;     // the size the file should have; 0 when unknown
  int64_t announced_size = 0; // by SIZE or the RETR reply; 0 when not told
  int64_t received = 0;       // bytes of data read
  bool in_transfer = false;   // RETR accepted, the end of its data not reached
  bool ended_short = false;
};

// Sends QUIT on the kept control connections (if any) and forgets them.
void ftp_drop_control_connection();
