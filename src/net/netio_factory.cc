// The fetcher factory: scheme and connection type choose the fetcher.
#include <memory>

#include "net/connection.h"
#include "net/netio.h"
#include "net/netio_file.h"
#include "net/netio_ftp.h"
#include "net/netio_http.h"
#include "net/netio_wininet.h"

namespace {

// https:// goes through WinINet in every connection type: TLS is the
// system's.
bool wininet_route(WinInetRoute& route) {
  // route is set only when the result is true, so callers must test the result before using it.
  switch (connection_type) {
  case CONNECTION_IE5:
    route = WinInetRoute::system;
    return true;
  case CONNECTION_DIRECT:
    route = WinInetRoute::direct;
    return true;
  case CONNECTION_PROXY:
    route = WinInetRoute::proxy;
    return true;
  default:
    return false;
  }
}

NetIO* make_fetcher(const std::string& url, Questions& questions, const PartialCopy& partial) {
  const bool http = url.compare(0, 7, "http://") == 0;
  const bool https = url.compare(0, 8, "https://") == 0;
  const bool ftp = url.compare(0, 6, "ftp://") == 0;
  WinInetRoute route;
  // Whatever lacks these three prefixes is opened as a local file, from its start: the partial
  // copy is not passed on.
  if (!http && !https && !ftp)
    return new NetIO_File(url, questions);
  if (https)
    return wininet_route(route) ? new NetIO_WinInet(url, questions, route, 0, partial) : nullptr;
  if (connection_type == CONNECTION_IE5)
    return new NetIO_WinInet(url, questions, WinInetRoute::system, 0, partial);
  if (connection_type == CONNECTION_PROXY || (connection_type == CONNECTION_DIRECT && http))
    return new NetIO_HTTP(url, questions, partial);
  if (connection_type == CONNECTION_DIRECT)
    return new NetIO_FTP(url, questions, partial);
  return nullptr;
}

} // namespace

NetIO* NetIO::create_for_url(const std::string& url, Questions& questions,
                             const PartialCopy& partial, ServerBusy* busy, FetchCause* why) {
  std::unique_ptr<NetIO> fetcher(make_fetcher(url, questions, partial));
  WinInetRoute route;
  if (fetcher && !fetcher->is_ready() && !fetcher->continue_at.empty() && wininet_route(route)) {
    const std::string next = fetcher->continue_at;
    const int taken = fetcher->redirects_taken;
    fetcher.reset(new NetIO_WinInet(next, questions, route, taken, partial));
  }
  if (!fetcher || !fetcher->is_ready()) {
    log_fetch_failure(url, fetcher.get());
    if (busy && fetcher)
      *busy = fetcher->busy;
    if (why) {
      *why = fetcher ? fetcher->cause : FetchCause();
      if (!fetcher)
        why->kind = FetchCause::no_fetcher;
    }
    return nullptr;
  }
  return fetcher.release();
}
