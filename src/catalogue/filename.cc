/*
 * Takes archive names apart and holds small helpers for paths and file sizes. parse_filename works
 * from the outside in: it removes the tar extension, the directories and a "-src" or "-patch"
 * suffix, then splits what is left into package and version.
 */
#include "catalogue/filename.h"

#include "startup/text.h"
#include "streams/io_stream.h"
#include "streams/io_stream_file.h"

#include <cctype>
#include <memory>

namespace {

bool ends_with_nocase(const std::string& text, const std::string& ending) {
  // The length test comes first, as the subtraction would wrap around for a text shorter than the
  // ending.
  return text.size() >= ending.size() &&
         casecompare(text.substr(text.size() - ending.size()), ending) == 0;
}

} // namespace

size_t find_tar_ext(const std::string& path) {
  for (const char* ending : {".tar.bz2", ".tar.gz", ".tar"}) {
    std::string e(ending);
    if (ends_with_nocase(path, e))
      return path.size() - e.size();
  }
  // A path that is nothing but the extension, such as ".tar.gz", also gives 0, so parse_filename
  // refuses it like a name without one.
  return 0;
}

bool parse_filename(const std::string& name, fileparse& result) {
  size_t n = find_tar_ext(name);
  if (n == 0)
    return false;
  result.pkg.clear();
  result.what.clear();
  result.tail = name.substr(n);
  std::string p = base_name(name.substr(0, n));
  if (ends_with_nocase(p, "-src")) {
    result.what = "-src";
    p.resize(p.size() - 4);
  } else if (ends_with_nocase(p, "-patch")) {
    result.what = "-patch";
    p.resize(p.size() - 6);
  }
  std::string version;
  result.pkg = p;
  // The first dash before a digit splits the name: "foo-bar-1.2-3" gives "foo-bar" and "1.2-3".
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] == '-' && isdigit(static_cast<unsigned char>(p[i + 1]))) {
      result.pkg = p.substr(0, i);
      version = p.substr(i + 1);
      break;
    }
  }
  result.ver = version.empty() ? "0.0" : version;
  return true;
}

std::string base_name(const std::string& path) {
  if (path.size() < 2)
    return path;
  // Starting at the last character but one passes over a trailing separator, so "a/b/" gives "b/".
  size_t sep = path.find_last_of("/\\:", path.size() - 2);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

uint64_t get_file_size(const std::string& url) {
  std::unique_ptr<io_stream> stream(io_stream::open(url, "rb"));
  if (!stream)
    return 0;
  // Streams count sizes in 32 bits; a native file is asked in 64.
  const std::string native = io_stream::native_path(url);
  return native.empty() ? stream->get_size() : native_file_size(native);
}

std::string to_backslashes(const std::string& path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '/')
      c = '\\';
  }
  return out;
}
