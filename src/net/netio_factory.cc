// The fetcher factory: scheme and connection type choose the fetcher.
#include <memory>

#include "net/connection.h"
#include "net/netio.h"
#include "net/netio_file.h"
#include "net/netio_ftp.h"
#include "net/netio_http.h"
#include "net/netio_ie5.h"

NetIO* NetIO::create_for_url(const std::string& url, Questions& questions,
                             const PartialCopy& partial) {
  std::unique_ptr<NetIO> fetcher;
  const bool http = url.compare(0, 7, "http://") == 0;
  const bool ftp = url.compare(0, 6, "ftp://") == 0;
  if (!http && !ftp)
    fetcher.reset(new NetIO_File(url, questions));
  else if (connection_type == CONNECTION_IE5)
    fetcher.reset(new NetIO_IE5(url, questions, partial));
  else if (connection_type == CONNECTION_PROXY || (connection_type == CONNECTION_DIRECT && http))
    fetcher.reset(new NetIO_HTTP(url, questions, partial));
  else if (connection_type == CONNECTION_DIRECT)
    fetcher.reset(new NetIO_FTP(url, questions, partial));
  if (!fetcher || !fetcher->is_ready())
    return nullptr;
  return fetcher.release();
}
