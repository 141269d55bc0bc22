// A tar archive listed and extracted member by member into memory, as the
// install engine extracts a package into the root.
#include "fuzz_support.h"

#include <memory>

#include "streams/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  io_stream* raw = input_stream(data, size);
  std::unique_ptr<archive> tar(open_archive(raw));
  if (!tar) {
    delete raw;
    return 0;
  }
  // Every other member is read through its own stream, the rest through
  // the extraction; a failed extraction is retried once under another name
  // as the engine does for files in use.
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
    } else if (extract_member(tar.get(), "mem://", "/root/", "")) {
      extract_member(tar.get(), "mem://", "/root/", ".new");
    }
  }
  for (const auto& entry : memory_tree::files())
    if (entry.first.compare(0, 6, "/root/") != 0 || !member_path_is_safe(entry.first.substr(6)))
      __builtin_trap(); // written outside the destination
  memory_tree::clear();
  return 0;
}
