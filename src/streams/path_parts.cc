#include "streams/path_parts.h"

#include <algorithm>

namespace {

const size_t longest_device_stem = 7;

// The first position from `start` on that holds one of the two characters,
// else `path.size()`. (A loop of our own: find_first_of asks the C library's
// memchr once per character, for every archive path of a catalogue.)
size_t find_either(const std::string& path, size_t start, char one, char other) {
  size_t at = start;
  while (at < path.size() && path[at] != one && path[at] != other)
    ++at;
  return at;
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The name Windows compares with the device names: the part up to its first
// '.' or ':', without the blanks before that point, in upper case.
std::string device_stem(const std::string& part) {
  std::string stem = part.substr(0, part.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ')
    stem.pop_back();
  for (char& c : stem)
    c = upper(c);
  return stem;
}

// A port number after COM or LPT: 1-9, or a superscript 1, 2 or 3.
bool is_port_number(const std::string& digits) {
  if (digits.size() == 1)
    return (digits[0] >= '1' && digits[0] <= '9') || digits == "\xB9" || digits == "\xB2" ||
           digits == "\xB3";
  return digits == "\xC2\xB9" || digits == "\xC2\xB2" || digits == "\xC2\xB3";
}

} // namespace

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

bool is_device_name(const std::string& part) {
  // Every device name begins with CO, PR, AU, NU or LP: most parts are
  // passed over by their first two letters.
  if (part.size() < 3)
    return false;
  const char first = upper(part[0]), second = upper(part[1]);
  if (!((first == 'C' && second == 'O') || (first == 'P' && second == 'R') ||
        (first == 'A' && second == 'U') || (first == 'N' && second == 'U') ||
        (first == 'L' && second == 'P')))
    return false;
  std::string stem = device_stem(part);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == device)
      return true;
  if (stem.size() < 4)
    return false;
  std::string prefix = stem.substr(0, 3);
  return (prefix == "COM" || prefix == "LPT") && is_port_number(stem.substr(3));
}

std::string device_part(const std::string& path) {
  for (size_t start = 0; start <= path.size();) {
    size_t end = find_either(path, start, '/', '\\');
    // Only a short stem can be a device name (CONOUT$ is the longest): the
    // other parts are passed over without copying them.
    size_t stem_end = std::min(find_either(path, start, '.', ':'), end);
    while (stem_end > start && path[stem_end - 1] == ' ')
      --stem_end;
    if (stem_end - start <= longest_device_stem) {
      std::string part = path.substr(start, end - start);
      if (is_device_name(part))
        return part;
    }
    start = end + 1;
  }
  return std::string();
}
