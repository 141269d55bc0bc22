// The words of a fetch's cause: one table from the kind and its details to
// the string-table phrase and the advice.
#include "net/fetch_cause.h"

#include <cstdlib>

#include "startup/msg.h"
#include "string_ids.h"

namespace {

const char* error_source(const FetchCause& cause) {
  return cause.winsock ? "Winsock" : "WinINet";
}

CauseText http_text(const FetchCause& cause) {
  const char* status = cause.detail.c_str();
  const char* proxy = cause.proxy.c_str();
  const bool proxied = !cause.proxy.empty();
  if (cause.code == 404 || cause.code == 410)
    return {string_text(IDS_CAUSE_HTTP_MISSING, status), load_string(IDS_ADVICE_MISSING)};
  if (cause.code == 407)
    return {string_text(IDS_CAUSE_PROXY_AUTH, proxy, status), load_string(IDS_ADVICE_PROXY)};
  if (cause.code == 401)
    return {string_text(IDS_CAUSE_HTTP_AUTH, status), load_string(IDS_ADVICE_CREDENTIALS)};
  if (cause.code == 503 || cause.code == 429)
    return {string_text(IDS_CAUSE_HTTP_BUSY, status), load_string(IDS_ADVICE_OTHER_SITE)};
  // Through a proxy, a 400, 403 or 5xx may be the proxy's own refusal (it
  // answers 400 for what it cannot fetch, 5xx for a server it cannot
  // reach): the proxy is named, and its settings are worth a look.
  if (proxied && (cause.code == 400 || cause.code == 403 || cause.code >= 500))
    return {string_text(IDS_CAUSE_PROXY, proxy, status), load_string(IDS_ADVICE_PROXY)};
  return {string_text(IDS_CAUSE_HTTP, status), load_string(IDS_ADVICE_OTHER_SITE)};
}

CauseText ftp_text(const FetchCause& cause) {
  const char* reply = cause.detail.c_str();
  if (cause.code == 550)
    return {string_text(IDS_CAUSE_FTP_MISSING, reply), load_string(IDS_ADVICE_MISSING)};
  if (cause.code == 530)
    return {string_text(IDS_CAUSE_FTP_LOGIN, reply), load_string(IDS_ADVICE_CREDENTIALS)};
  return {string_text(IDS_CAUSE_FTP, reply), load_string(IDS_ADVICE_OTHER_SITE)};
}

int certificate_phrase(long code) {
  switch (code) {
  case wininet_code::cn_invalid:
    return IDS_CERT_OTHER_NAME;
  case wininet_code::invalid_ca:
  case wininet_code::rev_failed:
    return IDS_CERT_UNTRUSTED;
  case wininet_code::date_invalid:
    return IDS_CERT_DATE;
  case wininet_code::revoked:
    return IDS_CERT_REVOKED;
  case wininet_code::no_rev:
    return IDS_CERT_NO_REVOCATION;
  case wininet_code::client_cert_needed:
    return IDS_CERT_CLIENT;
  default:
    return IDS_CERT_INVALID;
  }
}

CauseText connection_text(const FetchCause& cause) {
  const std::string network = load_string(IDS_ADVICE_NETWORK);
  if (!cause.proxy.empty() && cause.kind == FetchCause::connect_failed)
    return {
        string_text(IDS_CAUSE_PROXY_CONNECT, cause.proxy.c_str(), error_source(cause), cause.code),
        load_string(IDS_ADVICE_PROXY)};
  if (cause.kind == FetchCause::host_unknown)
    return {
        string_text(IDS_CAUSE_HOST_UNKNOWN, cause.host.c_str(), error_source(cause), cause.code),
        network};
  if (cause.kind == FetchCause::connect_failed)
    return {string_text(IDS_CAUSE_CONNECT, cause.host.c_str(), error_source(cause), cause.code),
            network};
  return {string_text(IDS_CAUSE_NO_ANSWER, cause.host.c_str()), network};
}

} // namespace

FetchCause cause_of(FetchCause::Kind kind) {
  FetchCause cause;
  cause.kind = kind;
  return cause;
}

FetchCause http_status_cause(const std::string& status_line) {
  FetchCause cause = cause_of(FetchCause::http_status);
  const size_t space = status_line.find(' ');
  cause.detail = space == std::string::npos ? status_line : status_line.substr(space + 1);
  cause.code = std::strtol(cause.detail.c_str(), nullptr, 10);
  return cause;
}

FetchCause ftp_reply_cause(const std::string& reply_line) {
  FetchCause cause = cause_of(FetchCause::ftp_reply);
  cause.detail = reply_line;
  cause.code = std::strtol(reply_line.c_str(), nullptr, 10);
  return cause;
}

CauseText explain(const FetchCause& cause) {
  const std::string other_site = load_string(IDS_ADVICE_OTHER_SITE);
  switch (cause.kind) {
  case FetchCause::http_status:
    return http_text(cause);
  case FetchCause::ftp_reply:
    return ftp_text(cause);
  case FetchCause::host_unknown:
  case FetchCause::connect_failed:
  case FetchCause::no_answer:
    return connection_text(cause);
  case FetchCause::certificate:
    return {string_text(certificate_phrase(cause.code), cause.code),
            load_string(IDS_ADVICE_CERTIFICATE)};
  case FetchCause::tls_failed:
    return {string_text(IDS_TLS_FAILED, cause.code), load_string(IDS_ADVICE_CERTIFICATE)};
  case FetchCause::system_error:
    return {string_text(IDS_CAUSE_SYSTEM, cause.code, cause.detail.c_str()), other_site};
  case FetchCause::closed:
    return {load_string(IDS_CAUSE_CLOSED), other_site};
  case FetchCause::bad_reply:
    return {string_text(IDS_CAUSE_BAD_REPLY, cause.detail.c_str()), other_site};
  case FetchCause::too_many_redirects:
    return {load_string(IDS_CAUSE_REDIRECTS), other_site};
  case FetchCause::broke_off:
    return {load_string(IDS_CAUSE_BROKE_OFF), other_site};
  case FetchCause::too_slow:
    return {load_string(IDS_CAUSE_TOO_SLOW), other_site};
  case FetchCause::too_large:
    return {load_string(IDS_CAUSE_TOO_LARGE), other_site};
  case FetchCause::wrong_size:
    return {string_text(IDS_CAUSE_WRONG_SIZE, std::to_string(cause.received).c_str(),
                        std::to_string(cause.expected).c_str()),
            other_site};
  case FetchCause::file_unreadable:
    return {string_text(IDS_CAUSE_FILE, cause.detail.c_str()), other_site};
  case FetchCause::no_fetcher:
    return {load_string(IDS_CAUSE_NO_FETCHER), load_string(IDS_ADVICE_PROXY)};
  case FetchCause::bad_url:
    return {load_string(IDS_CAUSE_BAD_URL), other_site};
  case FetchCause::unknown:
    break;
  }
  return {load_string(IDS_CAUSE_UNKNOWN), other_site};
}

std::string explanation_lines(const std::string& reason, const std::string& advice) {
  return "\n\n" + string_text(IDS_CAUSE_LINE, reason.c_str()) + "\n" + advice;
}
