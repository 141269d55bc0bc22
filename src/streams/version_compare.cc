#include "streams/version_compare.h"

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// End of the run of characters of the given kind starting at pos.
size_t run_end(const std::string& s, size_t pos, bool digits) {
  while (pos < s.size() && is_digit(s[pos]) == digits)
    ++pos;
  return pos;
}

// Byte-wise comparison of s[i, ei) and t[j, ej); the shorter first on a prefix.
int compare_runs(const std::string& s, size_t i, size_t ei, const std::string& t, size_t j,
                 size_t ej) {
  for (; i < ei && j < ej; ++i, ++j) {
    unsigned char x = s[i], y = t[j];
    if (x != y)
      return x < y ? -1 : 1;
  }
  if (i < ei)
    return 1;
  return j < ej ? -1 : 0;
}

} // namespace

int version_compare(const std::string& a, const std::string& b) {
  if (a == b)
    return 0;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    bool digits = is_digit(a[i]);
    size_t ei = run_end(a, i, digits), ej = run_end(b, j, digits);
    if (ej == j)
      return digits ? 1 : -1;
    if (digits) {
      while (i < ei && a[i] == '0')
        ++i;
      while (j < ej && b[j] == '0')
        ++j;
      if (ei - i != ej - j)
        return ei - i > ej - j ? 1 : -1;
    }
    int order = compare_runs(a, i, ei, b, j, ej);
    if (order)
      return order;
    i = ei;
    j = ej;
  }
  if (i >= a.size() && j >= b.size())
    return 0;
  return i < a.size() ? 1 : -1;
}
