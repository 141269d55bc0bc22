// Why a fetch failed, in a form the boxes can put into words: the kind of
// failure and its details (the status, the reply, the error number). The
// log keeps its own English reason (NetIO::failure); this is the same
// reason for the user. No Win32 here.
#pragma once

#include <string>

struct FetchCause {
  enum Kind {
    unknown,        // no usable reply, nothing more known
    no_fetcher,     // no fetcher for the URL in this connection type
    bad_url,        // the URL holds a line end
    host_unknown,   // the name does not resolve (code: the error number)
    connect_failed, // refused or unreachable (code: the error number)
    no_answer,      // silent past the time limit
    closed,         // the connection closed without a (complete) reply
    http_status,    // code: the status; detail: the status line
    ftp_reply,      // code: the reply code; detail: the reply line
    certificate,    // code: the WinINet error that refused it
    tls_failed,     // the secure connection could not be made (code)
    system_error,   // any other WinINet error (code; detail: its text)
    bad_reply,      // a reply this program does not take (detail: why)
    too_many_redirects,
    broke_off,       // the transfer ended before the resource did (detail: the log's why)
    too_slow,        // below the low-speed limit
    too_large,       // over the limit of a fetch into memory
    wrong_size,      // received against expected (the catalogue's size)
    file_unreadable, // a local file (detail: the C library's reason)
  };
  Kind kind = unknown;
  long code = 0;
  long long received = 0, expected = 0;
  std::string detail;
  std::string host;    // "host:port" of the server (connect failures, time limits)
  std::string proxy;   // "host:port" of the proxy the request went through, or empty
  bool winsock = true; // the error number is Winsock's (else WinINet's)

  bool known() const { return kind != unknown; }
};

FetchCause cause_of(FetchCause::Kind kind);
// A status line ("HTTP/1.1 404 Not Found") as a cause: its code, and its
// text from the code on.
FetchCause http_status_cause(const std::string& status_line);
// An FTP reply line ("550 No such file.") as a cause.
FetchCause ftp_reply_cause(const std::string& reply_line);

// What the user reads about a cause: a phrase for "Причина: ..." and the
// advice line, from the string table.
struct CauseText {
  std::string reason;
  std::string advice;
};
CauseText explain(const FetchCause& cause);

// The lines a box adds below its string-table text: a blank line, "Причина:
// <reason>." and the advice.
std::string explanation_lines(const std::string& reason, const std::string& advice);

// The WinINet certificate errors (ERROR_INTERNET_* numbers, as wininet.h
// gives them; kept here so that the table needs no Win32).
namespace wininet_code {
constexpr long timeout = 12002, name_not_resolved = 12007, cannot_connect = 12029,
               connection_aborted = 12030, connection_reset = 12031, date_invalid = 12037,
               cn_invalid = 12038, invalid_ca = 12045, client_cert_needed = 12044,
               rev_failed = 12057, no_rev = 12056, revoked = 12170, invalid_cert = 12169,
               cert_errors = 12055, channel_error = 12157;
} // namespace wininet_code
