#include "fuzz_support.h"

#include <sstream>

#include "startup/log.h"
#include "streams/io_stream_memory.h"

namespace {

// Entries are dropped as they close: a long fuzzing run must not grow.
class QuietLog : public LogSingleton {
public:
  QuietLog() : LogSingleton(&buffer) {}
  [[noreturn]] void exit(int code) override { ::exit(code); }
  std::ostream& log(int) override {
    buffer.str(std::string());
    return *this;
  }
  void end_entry() override { buffer.str(std::string()); }
  void set_file(int, const std::string&, bool) override {}
  void clear_files() override {}
  void replace_files(const std::vector<FileName>&) override {}
  std::string file_name(int) const override { return "<fuzz>"; }

private:
  std::stringbuf buffer;
};

// Member data written by extraction; sizes are bounded by the input.
class memory_file : public io_stream {
public:
  // Refers to a string inside the files map. Adding other entries leaves it in place, but the
  // stream must not be used once its own entry is erased.
  explicit memory_file(std::string& target) : bytes(target) {}
  int set_mod_time(uint32_t) override { return 0; }
  uint32_t get_mod_time() override { return 0; }
  uint32_t get_size() override { return uint32_t(bytes.size()); }
  ssize_t read(void*, size_t) override { return 0; }
  // Always appends: there is no file position, so tell gives the size and seek fails.
  ssize_t write(const void* buffer, size_t len) override {
    bytes.append(static_cast<const char*>(buffer), len);
    return ssize_t(len);
  }
  ssize_t peek(void*, size_t) override { return 0; }
  long tell() override { return long(bytes.size()); }
  int seek(long, int) override { return -1; }
  int error() override { return 0; }

private:
  std::string& bytes;
};

class MemoryProvider : public IOStreamProvider {
public:
  int exists(const std::string& path) const override { return memory_tree::files().count(path); }
  int remove(const std::string& path) const override {
    memory_tree::links().erase(path);
    return memory_tree::files().erase(path) ? 0 : 1;
  }
  int mklink(const std::string& link, const std::string& target, link_kind kind) const override {
    if (link.empty() || target.empty())
      return 1;
    // Enters the link among the files too, so that exists finds it and create_new refuses its
    // path. Content already there is kept.
    memory_tree::files()[link];
    memory_tree::links()[link] = {kind, target};
    return 0;
  }
  io_stream* open(const std::string& path, const std::string& mode) const override {
    // Only the first letter of the mode counts: 'r' needs an existing file, 'w' creates or empties
    // one, and anything else gives null.
    if (!mode.empty() && mode[0] == 'r') {
      auto found = memory_tree::files().find(path);
      if (found == memory_tree::files().end())
        return nullptr;
      return input_stream(reinterpret_cast<const uint8_t*>(found->second.data()),
                          found->second.size());
    }
    if (mode.empty() || mode[0] != 'w')
      return nullptr;
    std::string& bytes = memory_tree::files()[path];
    bytes.clear();
    return new memory_file(bytes);
  }
  int move(const std::string& from, const std::string& to) const override {
    auto found = memory_tree::files().find(from);
    if (found == memory_tree::files().end())
      return 1;
    memory_tree::files()[to] = found->second;
    memory_tree::files().erase(from);
    return 0;
  }
  int make_path(path_kind kind, const std::string& path) const override {
    // For a directory "/a/b/c" this enters "/a/", "/a/b/" and "/a/b/c/"; for a file of that path
    // only the first two. The search starts at 1, so "/" itself is not entered.
    std::string dirs = kind == PATH_TO_DIR ? path : path.substr(0, path.rfind('/') + 1);
    for (size_t sep = dirs.find('/', 1); sep != std::string::npos; sep = dirs.find('/', sep + 1))
      memory_tree::files()[dirs.substr(0, sep + 1)];
    if (kind == PATH_TO_DIR && !path.empty() && path.back() != '/')
      memory_tree::files()[path + "/"];
    return 0;
  }
  // Native names and the creation of new files, so that extraction takes
  // its path for files going into directories it made.
  std::string native_path(const std::string& path) const override { return "/mem" + path; }
  io_stream* create_new(const std::string& path) const override {
    std::map<std::string, std::string>& tree = memory_tree::files();
    size_t sep = path.rfind('/');
    // Refuses a path taken by a file or directory, or one whose directory is not entered: "/a/x"
    // needs "/a/". A path directly under "/" needs none, as make_path does not record the root.
    if (tree.count(path) || tree.count(path + "/") || sep == std::string::npos ||
        (sep > 0 && !tree.count(path.substr(0, sep + 1))))
      return nullptr;
    return new memory_file(tree[path]);
  }
};

} // namespace

std::map<std::string, std::string>& memory_tree::files() {
  static std::map<std::string, std::string> tree;
  return tree;
}

std::map<std::string, std::pair<link_kind, std::string>>& memory_tree::links() {
  static std::map<std::string, std::pair<link_kind, std::string>> links;
  return links;
}

void fuzz_setup() {
  // A fuzzer calls its target many times in one process, while the log and provider are registered
  // once. Both are static because they are handed over by reference.
  static bool done = false;
  if (done)
    return;
  done = true;
  static QuietLog quiet;
  LogSingleton::set_instance(quiet);
  // The installation root, as the install engine reaches it.
  static MemoryProvider root_provider;
  io_stream::register_provider(root_provider, "frxfile://");
}

// The caller owns the stream. An empty input skips the write, since its data pointer may be null.
io_stream* input_stream(const uint8_t* data, size_t size) {
  io_stream* stream = new io_stream_memory();
  if (size)
    stream->write(data, size);
  stream->seek(0, 0);
  return stream;
}
