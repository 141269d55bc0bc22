#include "install/cache.h"

#include "catalogue/filename.h"
#include "catalogue/package_version.h"
#include "startup/exception.h"
#include "startup/log.h"
#include "startup/state.h"
#include "streams/io_stream.h"
#include "streams/path_parts.h"
#include "streams/url_escape.h"

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Checks the copy at `url` and records it; a wrong size is a corrupt package.
bool take_cached(packagesource& archive, const std::string& url) {
  // The throw ends the search: later sites are not tried once a copy has the wrong size.
  if (!cached_size_ok(url, archive))
    throw new Exception(EXCEPTION_WHERE, "Package validation failure for " + url,
                        APPERR_CORRUPT_PACKAGE);
  archive.set_cached(url);
  return true;
}

} // namespace

std::string canonical_refusal(const std::string& canonical) {
  // The test for ".." looks at the whole text, so a name such as "a..b" is refused too.
  if (canonical.empty() || is_separator(canonical[0]) || canonical.find(':') != std::string::npos ||
      canonical.find("..") != std::string::npos)
    return "its path leaves the local package directory";
  std::string device = device_part(canonical);
  if (!device.empty())
    return "its path part " + device + " names a device";
  return std::string();
}

bool cached_size_ok(const std::string& url, const packagesource& archive) {
  uint64_t actual = get_file_size(url);
  if (actual == archive.size)
    return true;
  log(LOG_DETAIL) << "INVALID PACKAGE: " << url << " - Size mismatch: Ini-file: " << archive.size
                  << " != On-disk: " << actual << end_entry;
  return false;
}

bool find_in_cache(packagesource& archive) {
  // A location recorded earlier is taken as it stands, without a new size check.
  if (!archive.cached().empty())
    return true;
  if (!canonical_is_safe(archive.canonical()))
    return false;
  const std::string prefix = "file://" + local_dir + "/";
  const std::string direct = prefix + archive.canonical();
  if (io_stream::exists(direct))
    return take_cached(archive, direct);
  for (const std::string& site : archive.sites) {
    if (site == ".")
      continue; // the direct path again: a second look costs a file-system call
    const std::string url = prefix + url_escape(site) + "/" + archive.canonical();
    if (io_stream::exists(url))
      return take_cached(archive, url);
  }
  return false;
}
