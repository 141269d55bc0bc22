#include "formats_support.h"

#include <bzlib.h>
#include <set>
#include <vector>
#include <windows.h>

#include "streams/compress_gz.h"
#include "streams/dirwalk.h"

int string_sink::write_calls = 0;

io_stream* memory_of(const std::string& bytes) {
  io_stream* stream = new io_stream_memory();
  if (!bytes.empty())
    stream->write(bytes.data(), bytes.size());
  stream->seek(0, 0);
  return stream;
}

std::string read_all(io_stream* stream, size_t chunk) {
  std::string all;
  std::vector<char> buffer(chunk);
  ssize_t got;
  while ((got = stream->read(buffer.data(), chunk)) > 0)
    all.append(buffer.data(), size_t(got));
  return all;
}

std::string gzip_of(const std::string& data, const char* mode) {
  std::string out;
  {
    compress_gz gz(new string_sink(out), mode);
    if (!data.empty())
      gz.write(data.data(), data.size());
  }
  return out;
}

std::string bzip2_of(const std::string& data) {
  std::vector<char> out(data.size() + data.size() / 100 + 1024);
  unsigned length = unsigned(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                           unsigned(data.size()), 9, 0, 0);
  return std::string(out.data(), length);
}

std::string pattern(size_t size, unsigned seed) {
  std::string data(size, 0);
  unsigned x = seed * 2654435761u + 1;
  for (char& c : data) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 23);
  }
  return data;
}

std::string fixture_dir() {
  char full[MAX_PATH];
  GetFullPathNameA("formats", sizeof full, full, nullptr);
  std::string dir = full;
  for (char& c : dir)
    if (c == '\\')
      c = '/';
  return dir;
}

std::string native_file(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return "(missing)";
  std::string content;
  char buffer[16384];
  DWORD got;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
    content.append(buffer, got);
  CloseHandle(file);
  return content;
}

namespace {

class remove_visitor : public FindVisitor {
public:
  void visit_file(const std::string& dir, const WIN32_FIND_DATAA& entry) override {
    std::string path = dir + entry.cFileName;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
  }
  void visit_directory(const std::string& dir, const WIN32_FIND_DATAA& entry) override {
    FindVisitor::visit_directory(dir, entry);
    RemoveDirectoryA((dir + entry.cFileName).c_str());
  }
};

class list_visitor : public FindVisitor {
public:
  explicit list_visitor(size_t root_length) : skip(root_length) {}
  void visit_file(const std::string& dir, const WIN32_FIND_DATAA& entry) override {
    names.insert(relative(dir) + entry.cFileName);
  }
  void visit_directory(const std::string& dir, const WIN32_FIND_DATAA& entry) override {
    names.insert(relative(dir) + entry.cFileName + "/");
    FindVisitor::visit_directory(dir, entry);
  }
  std::set<std::string> names;

private:
  std::string relative(const std::string& dir) const {
    std::string part = dir.substr(skip);
    for (char& c : part)
      if (c == '\\')
        c = '/';
    return part;
  }
  size_t skip;
};

} // namespace

std::string fresh_dir(const std::string& name) {
  std::string dir = fixture_dir() + "-out/" + name;
  remove_visitor cleaner;
  DirWalker(dir).accept(cleaner);
  CreateDirectoryA((fixture_dir() + "-out").c_str(), nullptr);
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

std::string list_tree(const std::string& dir) {
  std::string root = dir + "/";
  list_visitor lister(root.size());
  DirWalker(root).accept(lister);
  std::string all;
  for (const std::string& name : lister.names)
    all += name + "\n";
  return all;
}
