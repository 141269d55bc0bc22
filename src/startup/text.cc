#include "startup/text.h"

#include <cstdio>

#include <cctype>

int upper_byte(unsigned char c) {
  if (c < 0x80)
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  // The result for these bytes depends on the C locale. The unsigned parameter keeps the argument
  // in the range toupper accepts.
  return toupper(c);
}

int casecompare(const std::string& a, const std::string& b, size_t n) {
  size_t la = a.size(), lb = b.size();
  // Capping both lengths makes the final length test respect n too: "abcd" and "abx" with n = 2
  // both count as length 2 and compare equal.
  if (n) {
    la = la < n ? la : n;
    lb = lb < n ? lb : n;
  }
  size_t common = la < lb ? la : lb;
  for (size_t i = 0; i < common; ++i) {
    if (a[i] == b[i])
      continue;
    // Without the cast, bytes above 0x7f could be negative and would sort before ASCII.
    int ca = upper_byte(static_cast<unsigned char>(a[i]));
    int cb = upper_byte(static_cast<unsigned char>(b[i]));
    if (ca != cb)
      return ca < cb ? -1 : 1;
  }
  // Reached when the common part is equal: "ab" against "ABC" gives -1.
  if (la == lb)
    return 0;
  return la < lb ? -1 : 1;
}

std::string replace_all(const std::string& text, const std::string& from, const std::string& to) {
  // An empty `from` is found at every position without moving `pos` on, so the loop below would
  // never end.
  if (from.empty())
    return text;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // The search goes on behind the match in the source text, so inserted text is not searched
  // again: "a" to "aa" turns "aba" into "aabaa".
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out += to;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::string group_digits(long long value, char separator) {
  bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the smallest long long, whose magnitude a long
  // long cannot hold.
  unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value)
                                  : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(v);
  std::string out;
  // The first group takes the odd digits: 1234567 has 7, so "1" leads and "234" and "567" follow.
  // With 123456 the remainder is 0 and the lead becomes 3, which avoids a separator at the front.
  size_t lead = digits.size() % 3;
  if (lead == 0)
    lead = 3;
  out.append(digits, 0, lead);
  for (size_t i = lead; i < digits.size(); i += 3) {
    out += separator;
    out.append(digits, i, 3);
  }
  return negative ? "-" + out : out;
}

std::string hex_of(const unsigned char* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * count);
  for (size_t i = 0; i < count; i++) {
    // High half first: 0x4f gives "4f".
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\r\n\nb" gives "a", an empty line and "b". Empty text gives no lines at all.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

namespace {

// The capitals of code page 1251 outside A-Z and А-Я, each before its small
// letter (Ђ ђ, Ѓ ѓ, Љ љ, ... Ѕ ѕ).
const unsigned char capital_pairs[][2] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
    {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
    {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
};

struct FoldTable {
  char to[256];
  FoldTable() {
    for (int i = 0; i < 256; ++i) {
      unsigned char c = static_cast<unsigned char>(i);
      if (c >= 'A' && c <= 'Z')
        c = static_cast<unsigned char>(c + ('a' - 'A'));
      else if (c >= 0xC0 && c <= 0xDF)
        c = static_cast<unsigned char>(c + 0x20);
      for (const auto& pair : capital_pairs)
        if (c == pair[0])
          c = pair[1];
      to[i] = static_cast<char>(c);
    }
  }
};

const FoldTable fold_table;

} // namespace

char fold_cp1251(char c) {
  return fold_table.to[static_cast<unsigned char>(c)];
}

std::string fold_cp1251(const std::string& text) {
  std::string folded(text);
  for (char& c : folded)
    c = fold_cp1251(c);
  return folded;
}

std::string clock_text(long long seconds) {
  if (seconds < 0)
    return "--:--";
  char text[40];
  if (seconds >= 3600)
    snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
             seconds % 60);
  else
    snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  return text;
}
