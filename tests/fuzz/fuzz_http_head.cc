// The reply-head reader both HTTP fetchers share: the input's lines (split
// at line feeds, a CR before one dropped) go in as a reply head, the first
// as its status line; then the range rules judge its Content-Range.
#include "fuzz_support.h"

#include <string>
#include <string_view>

#include "net/http_reply.h"

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

void check_field(std::string_view line) {
  HttpField field;
  if (!http_split_field(line, field))
    return;
  // A field has a name, and its value has no white space around it.
  if (field.name.empty() || is_blank(field.name.back()) ||
      (!field.value.empty() && (is_blank(field.value.front()) || is_blank(field.value.back()))))
    __builtin_trap();
  // Any value read as a length: a length is never negative.
  int64_t length = -1;
  if (http_parse_content_length(field.value, length) == HttpLength::valid && length < 0)
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  HttpHead head;
  int status = -1;
  const char* refusal = nullptr;
  for (size_t start = 0; start <= input.size() && !refusal;) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos)
      end = input.size();
    std::string line(input.substr(start, end - start));
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    start = end + 1;
    if (status == -1) {
      status = http_status_code(line.c_str());
      continue;
    }
    check_field(line);
    refusal = head.add_line(line);
  }
  if (!refusal && head.content_length < -1)
    __builtin_trap();
  // A range that continues the copy starts where the copy stops and runs to
  // the end of the whole.
  const int64_t whole = head.content_length > 0 ? head.content_length : 1000;
  for (int64_t offset : {int64_t(1), whole / 2, whole - 1})
    if (http_range_continues(status, head.content_range, offset, whole) &&
        (status != 206 || offset <= 0 || offset >= whole))
      __builtin_trap();
  return 0;
}
