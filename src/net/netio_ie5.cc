/*
 * Fetches one URL through WinINet, whose functions are looked up at run time in a DLL loaded once.
 * The constructor carries the request through to a usable reply: it opens the shared session if
 * there is none, sends the request, and answers 401 and 407 by prompting and resending on the same
 * handle. A handle still open afterwards means ready, and read_block then takes the body from it
 * piece by piece. The session outlives the fetchers; each of them closes just its own request
 * handle.
 */
#include "net/netio_ie5.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <mutex>

#include "startup/log.h"
#include "string_ids.h"
#include "startup/msg.h"
#include "startup/options.h"

namespace {

// The load is tried once and its result kept, a failed one (null) included. The constructor tests
// for null before its first WININET call.
HMODULE wininet() {
  static const HMODULE module = LoadLibraryA("wininet.dll");
  return module;
}

template <typename F> F lookup(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(wininet(), name)));
}

// Each WinINet function is resolved by name on its first call.
#define WININET(name)                                                                              \
  (*[] {                                                                                           \
    static const auto function = lookup<decltype(&name)>(#name);                                   \
    return function;                                                                               \
  }())

// The one session shared by all WinINet fetchers, opened by the first;
// fetchers on several threads open it under the lock.
HINTERNET session = nullptr;
std::mutex session_lock;

const DWORD open_flags =
    INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_PASSIVE | INTERNET_FLAG_KEEP_CONNECTION;

void set_text_option(HINTERNET request, DWORD option, const std::string& value) {
  WININET(InternetSetOptionA)(request, option, const_cast<char*>(value.c_str()), value.size());
}

// Connecting, sending and each receive end after the socket time limit, as
// with our own fetchers (WinINet's defaults are far longer). Set on the
// session, they hold for every request opened from it.
void set_time_limits() {
  DWORD ms = socket_time_limit_ms;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_RECEIVE_TIMEOUT})
    WININET(InternetSetOptionA)(session, option, &ms, sizeof ms);
}

// WinINet's own limit of connections to one server must not hold back
// the download's parallel fetches, which are never more than that.
void allow_parallel_fetches() {
  // A null handle makes these defaults of the whole process, so they are set before the session is
  // opened.
  DWORD most = static_cast<DWORD>(static_cast<int>(ConnectionsOption));
  for (DWORD option :
       {INTERNET_OPTION_MAX_CONNS_PER_SERVER, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER})
    WININET(InternetSetOptionA)(nullptr, option, &most, sizeof most);
}

// WinINet keeps this text per thread, so it has to be fetched on the thread whose call failed.
void show_server_error_text(Questions& questions) {
  DWORD error = 0;
  char text[2000] = "";
  DWORD length = sizeof text;
  WININET(InternetGetLastResponseInfoA)(&error, text, &length);
  plain_box(questions, BoxOwner::none, text, "Internet Error", MB_OK);
}

} // namespace

NetIO_IE5::NetIO_IE5(const std::string& url, Questions& asked, const PartialCopy&)
    : NetIO(url, asked) {
  {
    std::unique_lock<std::mutex> guard(session_lock);
    if (!session) {
      if (!wininet()) {
        // Unlocked before the message box, or fetches on other threads would wait until the user
        // closes it.
        guard.unlock();
        note(questions, BoxOwner::none, IDS_ERR_LOAD_WININET);
        return;
      }
      WININET(InternetAttemptConnect)(0);
      allow_parallel_fetches();
      session = WININET(InternetOpenA)("Kartova Setup", INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                       nullptr, 0);
    }
    if (session)
      set_time_limits();
  }
  // This already sends the request, so the first pass of the loop only looks at the reply; options
  // set in that pass count from the first resend.
  connection = WININET(InternetOpenUrlA)(session, url.c_str(), nullptr, 0, open_flags, 0);
  for (int retry = 0;; ++retry) {
    if (server_user && server_password) {
      set_text_option(connection, INTERNET_OPTION_USERNAME, *server_user);
      set_text_option(connection, INTERNET_OPTION_PASSWORD, *server_password);
    }
    if (proxy_user && proxy_password) {
      set_text_option(connection, INTERNET_OPTION_PROXY_USERNAME, *proxy_user);
      set_text_option(connection, INTERNET_OPTION_PROXY_PASSWORD, *proxy_password);
    }
    if (retry > 0 && !WININET(HttpSendRequestA)(connection, nullptr, 0, nullptr, 0)) {
      // Closing the handle can change the last error, which the check below still needs, so it is
      // saved and put back.
      DWORD error = GetLastError();
      close_request();
      SetLastError(error);
    }
    if (!connection) {
      if (GetLastError() == ERROR_INTERNET_EXTENDED_ERROR)
        show_server_error_text(questions);
      return;
    }
    DWORD type = 0, size = sizeof type;
    if (!WININET(InternetQueryOptionA)(connection, INTERNET_OPTION_HANDLE_TYPE, &type, &size) ||
        (type != INTERNET_HANDLE_TYPE_CONNECT_HTTP && type != INTERNET_HANDLE_TYPE_HTTP_REQUEST))
      return;
    DWORD status = 0;
    size = sizeof status;
    if (!WININET(HttpQueryInfoA)(connection, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                 &status, &size, nullptr))
      return;
    if (status == 401 || status == 407) {
      // The refused reply's body must be read to its end before the same handle can send again.
      discard_body();
      // With a limit of 5, retries 0 to 4 may prompt and retry 5 gives up unasked: at most six
      // requests. Any nonzero answer ends the fetch.
      int answer = retry >= max_credential_retries ? 2
                   : status == 401                 ? ask_server_credentials()
                                                   : ask_proxy_credentials();
      if (answer != 0) {
        close_request();
        return;
      }
      continue;
    }
    // Closing leaves the fetcher not ready, so an error page is not taken for the file.
    if (status > 299)
      close_request();
    return;
  }
}

NetIO_IE5::~NetIO_IE5() {
  close_request();
}

void NetIO_IE5::close_request() {
  if (connection)
    WININET(InternetCloseHandle)(connection);
  connection = nullptr;
}

void NetIO_IE5::discard_body() {
  char scratch[1024];
  while (read_block(scratch, sizeof scratch) > 0)
    ;
  // The discarded body's bytes and time must not count towards the speed of the next one.
  speed = LowSpeedLimit();
}

int NetIO_IE5::read_block(char* buffer, int length) {
  if (!connection)
    return -1;
  // The clock starts before the wait for data, so a stalled peer's silence counts as transfer
  // time.
  const LowSpeedLimit::Clock::time_point start = LowSpeedLimit::Clock::now();
  DWORD available = 0, count = 0;
  if (!WININET(InternetQueryDataAvailable)(connection, &available, 0, 0))
    return -1;
  // Zero available is the end of the body and returns 0. With 5000 bytes available and a length of
  // 1024, 1024 are read and the rest waits for later calls.
  if (available > 0 &&
      !WININET(InternetReadFile)(connection, buffer, std::min<DWORD>(available, length), &count))
    return -1;
  if (!speed.count(LowSpeedLimit::Clock::now() - start, count)) {
    log_transfer_too_slow(url);
    close_request();
    return -1;
  }
  return static_cast<int>(count);
}
