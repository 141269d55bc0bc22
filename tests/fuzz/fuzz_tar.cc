// A tar archive listed and extracted member by member into memory, as the
// install engine extracts a package into the root.
#include "fuzz_support.h"

#include <algorithm>
#include <memory>

#include "streams/archive.h"

namespace {

// Windows reads a name of dots and blanks with two dots or more as "..".
bool climbs(const std::string& part) {
  return part.find_first_not_of(". ") == std::string::npos &&
         std::count(part.begin(), part.end(), '.') >= 2;
}

// False when a root path ("/" first; "/" and "\\" both separate) climbs
// above the root. Everything else stays below it: the native path is the
// root's followed by this one.
bool inside_root(const std::string& path) {
  int depth = 0;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    std::string part = path.substr(start, end == std::string::npos ? end : end - start);
    if (climbs(part) && --depth < 0)
      return false;
    if (!part.empty() && part != "." && !climbs(part))
      ++depth;
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  io_stream* raw = input_stream(data, size);
  std::unique_ptr<archive> tar(open_archive(raw));
  if (!tar) {
    delete raw;
    return 0;
  }
  // Every other member is read through its own stream, the rest extracted
  // into the root as the install engine does; a failed extraction is tried
  // once more under another name, as for files in use.
  int n = 0;
  for (std::string name; !(name = tar->next_member_name()).empty(); ++n) {
    tar->next_member_type();
    tar->link_target();
    if (n % 2) {
      std::unique_ptr<io_stream> member(tar->open_member());
      char buffer[700];
      if (member)
        while (member->read(buffer, sizeof buffer) > 0) {
        }
    } else if (extract_member(tar.get(), "frxfile://", "/", "")) {
      extract_member(tar.get(), "frxfile://", "/", ".new");
    }
  }
  for (const auto& entry : memory_tree::files())
    if (!inside_root(entry.first))
      __builtin_trap(); // written outside the root
  for (const auto& link : memory_tree::links()) {
    const std::string& target = link.second.second;
    // A hard link names a root path; a symbolic one is read from its own
    // directory, or from the root when absolute.
    std::string from = link.first.substr(0, link.first.find_last_of("/\\") + 1);
    bool inside = link.second.first == IO_STREAM_HARDLINK
                      ? inside_root(target)
                      : inside_root(!target.empty() && target[0] == '/' ? target : from + target);
    if (!inside)
      __builtin_trap(); // a link to something outside the root
  }
  memory_tree::clear();
  return 0;
}
