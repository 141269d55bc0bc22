// The formats test helpers that touch native files (Win32 side).
#include "formats_support.h"

#include <windows.h>

#include <set>

#include "streams/dirwalk.h"

std::string fixture_dir() {
  char full[MAX_PATH];
  // The name is resolved against the current directory, so the tests must be started from the
  // directory that holds "formats".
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
  // At the end of the file ReadFile succeeds with got at 0, so both the result and the count have
  // to be tested.
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
    content.append(buffer, got);
  CloseHandle(file);
  return content;
}

namespace {

// Gathers names in a set, which sorts them and so hides the file system's listing order.
class list_visitor : public FindVisitor {
public:
  explicit list_visitor(size_t root_length) : skip(root_length) {}
  void visit_file(const std::string& dir, const WIN32_FIND_DATAA& entry) override {
    names.insert(relative(dir) + entry.cFileName);
  }
  void visit_directory(const std::string& dir, const WIN32_FIND_DATAA& entry) override {
    names.insert(relative(dir) + entry.cFileName + "/");
    // The base version walks the subdirectory; without it only the top level would be listed.
    FindVisitor::visit_directory(dir, entry);
  }
  std::set<std::string> names;

private:
  std::string relative(const std::string& dir) const {
    // With the root "t/" skip is 2, and "t/a/" becomes "a/". Each dir must begin with the root
    // exactly as given.
    std::string part = dir.substr(skip);
    for (char& c : part)
      if (c == '\\')
        c = '/';
    return part;
  }
  size_t skip;
};

} // namespace

std::string list_tree(const std::string& dir) {
  // The separator is counted in the length, so relative names do not start with "/".
  std::string root = dir + "/";
  list_visitor lister(root.size());
  DirWalker(root).accept(lister);
  std::string all;
  for (const std::string& name : lister.names)
    all += name + "\n";
  return all;
}
