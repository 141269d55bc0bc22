#include "streams/dirwalk.h"

#include <cstring>

#include "streams/wide_path.h"

void FindVisitor::visit_file(const std::string&, const WIN32_FIND_DATAA&) {}

void FindVisitor::end_directory(const std::string&, bool) {}

void FindVisitor::visit_directory(const std::string& directory, const WIN32_FIND_DATAA& entry) {
  // `directory` already ends in a separator, so the name can be appended directly.
  DirWalker walker(directory + entry.cFileName);
  walker.accept(*this);
}

DirWalker::DirWalker(const std::string& directory) : path(directory) {
  if (path.empty() || (path.back() != '/' && path.back() != '\\'))
    path += '/';
}

DirWalker::~DirWalker() {
  // Still open only if a visitor call left accept by an exception.
  if (find_handle != INVALID_HANDLE_VALUE)
    FindClose(find_handle);
}

void DirWalker::accept(FindVisitor& visitor) {
  WIN32_FIND_DATAA entry;
  find_handle = find_first_native(path + "*", entry);
  if (find_handle == INVALID_HANDLE_VALUE)
    return;
  do {
    if (!strcmp(entry.cFileName, ".") || !strcmp(entry.cFileName, ".."))
      continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      visitor.visit_directory(path, entry);
    else
      visitor.visit_file(path, entry);
  } while (find_next_native(find_handle, entry));
  bool whole = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find_handle);
  find_handle = INVALID_HANDLE_VALUE;
  visitor.end_directory(path, whole);
}

size_t ends_with_ignore_case(const std::string& text, const std::string& ending) {
  if (text.size() < ending.size())
    return std::string::npos;
  // "Setup.GZ" with ".gz" gives 8 - 3 = 5.
  size_t start = text.size() - ending.size();
  return _stricmp(text.c_str() + start, ending.c_str()) == 0 ? start : std::string::npos;
}
