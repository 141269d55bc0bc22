#include "install/download_rounds.h"

#include <map>

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The capitals of code page 1251 outside A-Z and А-Я, each before its small
// letter (Ђ ђ, Ѓ ѓ, Љ љ, ... Ѕ ѕ).
const unsigned char cp1251_pairs[][2] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
    {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
    {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
};

// One letter case for what Windows compares without regard to it: the
// bytes of a path are code page 1251 characters to the ANSI calls.
char folded(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z')
    return static_cast<char>(u + ('a' - 'A'));
  if (u >= 0xC0 && u <= 0xDF) // А..Я -> а..я
    return static_cast<char>(u + 0x20);
  if (u >= 0x80)
    for (const auto& pair : cp1251_pairs)
      if (u == pair[0])
        return static_cast<char>(pair[1]);
  return c;
}

// The part as Windows keeps it: without the dots and spaces at its end.
void append_part(std::string& key, const std::string& path, size_t begin, size_t end) {
  while (end > begin && (path[end - 1] == '.' || path[end - 1] == ' '))
    --end;
  if (end == begin)
    return; // empty, ".", or only dots and spaces: no part of its own
  if (!key.empty())
    key += '/';
  for (size_t i = begin; i < end; ++i)
    key += folded(path[i]);
}

} // namespace

std::string cache_file_key(const std::string& path) {
  std::string key;
  size_t begin = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !is_separator(path[i]))
      continue;
    append_part(key, path, begin, i);
    begin = i + 1;
  }
  return key;
}

std::vector<std::vector<size_t>> rounds_by_key(const std::vector<std::string>& keys) {
  std::vector<std::vector<size_t>> rounds;
  std::map<std::string, size_t> seen; // key: jobs with it so far
  for (size_t job = 0; job < keys.size(); ++job) {
    const size_t round = seen[keys[job]]++;
    if (round == rounds.size())
      rounds.emplace_back();
    rounds[round].push_back(job);
  }
  return rounds;
}
