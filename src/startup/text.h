// Small text helpers shared by all subsystems (no Win32 here).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// toupper of one byte: the letters of ASCII here, the C library for the
// other bytes above 0x7f (a library call per byte is costly where every name
// of a catalogue is compared or folded).
int upper_byte(unsigned char c);

// One letter case for code page 1251, as Windows compares names without
// regard to it: A-Z, А-Я and the other capitals of the code page (Ђ, Ѓ,
// Љ, ... Ѕ) become their small letters; every other byte stays.
char fold_cp1251(char c);
std::string fold_cp1251(const std::string& text);

// Three-way comparison on the upper-case forms of the characters; the first
// difference decides, else the shorter text sorts first. With n > 0 only the
// first n characters take part.
int casecompare(const std::string& a, const std::string& b, size_t n = 0);

// True when both texts are equal ignoring letter case (same length too).
inline bool caseequal(const std::string& a, const std::string& b) {
  return a.size() == b.size() && casecompare(a, b) == 0;
}

// Functor for ordered containers keyed case-insensitively.
struct casecompare_less {
  bool operator()(const std::string& a, const std::string& b) const {
    return casecompare(a, b) < 0;
  }
};

// A time left as "m:ss" or "h:mm:ss"; "--:--" while it is not known (< 0).
std::string clock_text(long long seconds);

// Replaces every occurrence of `from` in `text` by `to`.
std::string replace_all(const std::string& text, const std::string& from, const std::string& to);

// Integer in groups of three digits with a separator (1000 -> "1,000").
std::string group_digits(long long value, char separator = ',');

// Lower-case hex of the bytes, two digits each.
std::string hex_of(const unsigned char* bytes, size_t count);

// The lines of the text: split at line feeds, one carriage return before each
// dropped; a last line feed ends the last line (no empty line after it).
std::vector<std::string> split_lines(const std::string& text);
