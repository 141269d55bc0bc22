// Fetchers: one object per URL that yields the bytes of that one resource in
// blocks. NetIO is the abstract base; create_for_url picks the concrete one.
//
// Layer: net/ is engine; it includes startup/ and streams/ only. Its steps
// (the fetch helpers, the mirror list) report and ask through the
// RunContext they are given, the fetchers through their Questions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/credentials.h"
#include "net/fetch_cause.h"
#include "startup/feedback.h"

// A partial copy that a fetch may continue: the first `offset` bytes of a
// resource of `size` bytes are on hand. An offset of 0 fetches it whole.
struct PartialCopy {
  int64_t offset = 0;
  int64_t size = 0;
};

// A server's refusal for want of room (more connections than it admits:
// FTP 421 at login, HTTP 503 or 429): the fetch may be tried again later,
// on fewer connections to that server.
struct ServerBusy {
  bool refused = false;
  int retry_after_s = -1; // the server's Retry-After in seconds; -1 without one
};

// The refusal of a reply with these Retry-After and Date header values
// (empty: none); a Retry-After date counts from the reply's Date, else from
// the local clock.
ServerBusy server_busy(const std::string& retry_after, const std::string& date);

// A fetcher asks its questions (a note about a file it cannot read, the
// user name and password prompts) through the Questions it was made with.
class NetIO {
public:
  NetIO(const std::string& url, Questions& questions);
  virtual ~NetIO() = default;
  NetIO(const NetIO&) = delete;
  NetIO& operator=(const NetIO&) = delete;

  // A connected, ready fetcher for `url`, or nullptr. The caller owns it.
  // With a partial copy the fetcher asks for the rest only (HTTP Range,
  // FTP REST); resumed_at tells whether the server agreed. With `busy`, a
  // refusal for want of room is told there.
  // With `why`, the cause of a failure is told there.
  static NetIO* create_for_url(const std::string& url, Questions& questions,
                               const PartialCopy& partial = PartialCopy(),
                               ServerBusy* busy = nullptr, FetchCause* why = nullptr);

  virtual bool is_ready() { return false; }
  // Up to `length` bytes of the resource: the count, 0 at the end, <0 on error.
  virtual int read_block(char* buffer, int length);
  // After the last read: whether the resource ended before the fetcher
  // knew it should (a body shorter than the server declared, a transfer the
  // server did not complete), so that the copy is a piece of it.
  virtual bool cut_short() const { return false; }
  // After the last read: why the server did not confirm the transfer whole
  // (its final reply, for the log line), or empty. Such a copy is a failed
  // fetch, whatever its size; cut_short() tells whether it is a piece.
  std::string transfer_failure;
  // The same for the user, or why the reads failed (too slow).
  FetchCause transfer_cause;

  // Set by a fetcher that stopped, not ready, at a redirect to a URL it
  // cannot fetch itself (http:// to https://): the fetch goes on there
  // through a fetcher that can, counting the redirects already taken.
  std::string continue_at;
  int redirects_taken = 0;
  // Set by a fetcher that stopped, not ready, at a refusal for want of room.
  ServerBusy busy;
  // Redirects one fetch follows, whichever fetchers take part in it.
  static constexpr int max_redirects = 10;

  // (Re)fills url, scheme, host, port and path; clears expected_size.
  void split_url(const std::string& new_url);

  // The pairs to send (net/credentials.h): copies, each taken with its
  // version, which the prompts below renew. The server and FTP pairs are
  // those of the current url's origin.
  UserPassword server_pair();
  UserPassword proxy_pair();
  UserPassword ftp_pair();

  // The credential prompts after the pair last taken was refused: 0 after
  // OK, or at once when another stream's prompt renewed that pair since
  // (the next copy is the new one); 1 after Cancel (which ends the
  // program); 2 when no prompt was shown (FTP prompt disabled, or an
  // unattended run, where no prompt ever waits for a click). The FTP prompt
  // first discards the refused pair.
  int ask_server_credentials();
  int ask_proxy_credentials();
  int ask_ftp_credentials();

  // Why the fetcher is not ready (the reply or the error that ended it),
  // for the log line that names the URL and the reason; empty while nothing
  // failed. `failure_logged`: a line of its own already said it.
  std::string failure;
  bool failure_logged = false;
  // The same reason for the user (fetch_cause.h), set with `failure`.
  FetchCause cause;

  int ftp_auth_enabled = 1;
  int64_t expected_size = 0; // of the whole resource, also when resumed
  // Where the bytes read_block yields start in the resource: the offset of
  // the partial copy when the server agreed to send only the rest, else 0.
  int64_t resumed_at = 0;
  std::string url;
  std::string scheme; // empty when the URL has no "://"
  std::string host;
  int port = 0;     // 0 when the URL names none
  std::string path; // with its leading '/', query text and all

protected:
  // The first reason given is the one that ended the fetch.
  void fail_because(const std::string& reason, const FetchCause& why = FetchCause());
  // A reason that a log line of its own has told, with the URL.
  void failure_told(const std::string& reason, const FetchCause& why = FetchCause());

  Questions& questions;

private:
  unsigned server_seen = 0, proxy_seen = 0, ftp_seen = 0; // versions of the pairs taken
};

// Logs why the fetch of `url` failed, once: "Fetch of URL failed: REASON",
// unless the fetcher's own line said it. `fetcher` may be nullptr (no
// fetcher for the URL) or the fetcher that ended it (whose url is where a
// redirect led).
void log_fetch_failure(const std::string& url, const NetIO* fetcher);

// Base64 (RFC 4648, '=' padded, no line breaks) of user ":" password.
std::string base64_user_password(const std::string& user, const std::string& password);

// The URL with the password of any user:password@ part replaced by "***",
// for log lines.
std::string masked_url(const std::string& url);

// The log line of a transfer from `url` ended by the low-speed limit.
void log_transfer_too_slow(const std::string& url);

// True when `text` holds a byte that would end a protocol line (CR, LF or
// NUL); such a text must never be put into a request or command.
bool breaks_protocol_line(const std::string& text);
