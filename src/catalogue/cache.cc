#include "catalogue/cache.h"

#include "catalogue/filename.h"
#include "catalogue/package_version.h"
#include "catalogue/cache_index.h"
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

// Whether a copy lies at `relative` below the local directory, and its
// size: from `index` where it can tell, else from the file system (0 when
// the file cannot be opened). `url` is then that of the copy.
bool copy_at(const std::string& relative, CacheIndex* index, std::string& url, uint64_t& size) {
  CacheIndex::Answer answer = index ? index->look(relative, size) : CacheIndex::Answer::unsure;
  if (answer != CacheIndex::Answer::missing)
    url = "file://" + local_dir + "/" + relative;
  if (answer != CacheIndex::Answer::unsure)
    return answer == CacheIndex::Answer::found;
  if (!io_stream::exists(url))
    return false;
  size = get_file_size(url);
  return true;
}

// Checks the copy at `url`, of `size` bytes, and records it; a wrong size is
// a corrupt package.
bool take_cached(packagesource& archive, const std::string& url, uint64_t size) {
  if (!cached_size_ok(url, size, archive))
    throw new CorruptCopy(url, size);
  archive.set_cached(url);
  return true;
}

// A ':' or a ".." anywhere in `path`. (A loop of our own: find asks the C
// library's memchr and memcmp, for every archive path of a catalogue.)
bool has_colon_or_dots(const std::string& path) {
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] == ':' || (path[i] == '.' && i + 1 < path.size() && path[i + 1] == '.'))
      return true;
  return false;
}

} // namespace

std::string canonical_refusal(const std::string& canonical) {
  if (canonical.empty() || is_separator(canonical[0]) || has_colon_or_dots(canonical))
    return "its path leaves the local package directory";
  std::string device = device_part(canonical);
  if (!device.empty())
    return "its path part " + device + " names a device";
  return std::string();
}

std::string site_of_copy(const packagesource& archive, const std::string& url) {
  for (const std::string& site : archive.sites)
    if (url == "file://" + local_dir + "/" + url_escape(site) + "/" + archive.canonical())
      return site;
  return std::string();
}

std::string native_path_of(const std::string& url) {
  std::string path = url.compare(0, 7, "file://") == 0 ? url.substr(7) : url;
  for (char& c : path)
    if (c == '/')
      c = '\\';
  return path;
}

bool cached_size_ok(const std::string& url, const packagesource& archive) {
  return cached_size_ok(url, get_file_size(url), archive);
}

bool cached_size_ok(const std::string& url, uint64_t actual, const packagesource& archive) {
  if (actual == archive.size)
    return true;
  log(LOG_DETAIL) << "INVALID PACKAGE: " << url << " - Size mismatch: Ini-file: " << archive.size
                  << " != On-disk: " << actual << end_entry;
  return false;
}

bool find_in_cache(packagesource& archive, CacheIndex* index) {
  if (!archive.cached().empty())
    return true;
  if (!canonical_is_safe(archive.canonical()))
    return false;
  std::string url;
  uint64_t size = 0;
  if (copy_at(archive.canonical(), index, url, size))
    return take_cached(archive, url, size);
  std::string own_buffer;
  for (const std::string& site : archive.sites) {
    if (site.size() == 1 && site[0] == '.')
      continue; // the direct path again: a second look costs a file-system call
    std::string& relative = index ? index->path_buffer() : own_buffer;
    if (index)
      relative.assign(index->site_directory(site)).append(archive.canonical());
    else
      relative = url_escape(site) + "/" + archive.canonical();
    if (copy_at(relative, index, url, size))
      return take_cached(archive, url, size);
  }
  return false;
}
