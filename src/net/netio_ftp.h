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
  NetIO_FTP(const std::string& url, Questions& questions,
            const PartialCopy& partial = PartialCopy());
  // Gives the control connection back for the next fetch from its server,
  // unless the transfer was left before its end (its final reply would be
  // taken for the next command's).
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
  // PASV, the data connection, REST when `offset` is not 0, RETR: whether
  // the transfer started.
  bool start_transfer(int64_t offset);
  // At the end of the data: whether the server completed the transfer.
  bool completed();
  // Gives the reason the fetch failed at `step` (a command): the server's
  // last reply, or what ended the control connection.
  void failed_at(const char* step);

  std::unique_ptr<FtpControl> control; // absent until logged in or taken
  std::unique_ptr<LineSocket> data_socket;
  bool slow_logged = false; // the data transfer was logged as too slow
  int64_t whole_size = 0;   // the size the file should have; 0 when unknown
  int64_t received = 0;     // bytes of data read
  bool in_transfer = false; // RETR accepted, the end of its data not reached
  bool ended_short = false;
};

// Sends QUIT on the kept control connections (if any) and forgets them.
void ftp_drop_control_connection();
