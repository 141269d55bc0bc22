/*
 * Turns text into URL-safe form and back, byte by byte, with '%' and two hex digits for each
 * escaped byte. The two directions are inverse except for a zero byte.
 */
#include "streams/url_escape.h"

#include <cstdio>
#include <cstring>

namespace {

const char reserved_chars[] = ";/?:@=&";
const char unsafe_chars[] = "<>\"#{}|\\^~[]`' ";
const char hex_digits[] = "0123456789abcdef";

bool escaped_by_rule(unsigned char c) {
  // strchr would also match the terminating zero of the list, but a zero byte is already caught by
  // c < 32.
  return c < 32 || c >= 127 || c == '%' || strchr(reserved_chars, c) || strchr(unsafe_chars, c);
}

// The rule for every byte, taken once: escaping is asked for every archive
// path of a catalogue, and the C library's strchr is a call per character.
struct EscapeTable {
  bool escaped[256];
  EscapeTable() {
    for (int c = 0; c < 256; ++c)
      escaped[c] = escaped_by_rule(static_cast<unsigned char>(c));
  }
};

bool needs_escape(unsigned char c) {
  // Built on the first call and only read afterwards.
  static const EscapeTable table;
  return table.escaped[c];
}

} // namespace

std::string url_escape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (needs_escape(c)) {
      escaped += '%';
      // High half first: '/' is 0x2f and becomes "%2f".
      escaped += hex_digits[c >> 4];
      escaped += hex_digits[c & 15];
    } else {
      escaped += char(c);
    }
  }
  return escaped;
}

std::string url_unescape(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      plain += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      plain += '%';
      i += 1;
      continue;
    }
    // Fewer than two characters follow, so the '%' is kept as it is.
    if (i + 2 >= text.size()) {
      plain += '%';
      continue;
    }
    char pair[3] = {text[i + 1], text[i + 2], 0};
    unsigned value;
    // "%00" yields '%', so unescaping never puts a zero byte into the result by this route.
    if (pair[0] == '0' && pair[1] == '0') {
      plain += '%';
      i += 2;
    } else if (sscanf(pair, "%x", &value) == 1) {
      plain += char(value);
      i += 2;
    } else {
      plain += '%';
    }
  }
  return plain;
}
