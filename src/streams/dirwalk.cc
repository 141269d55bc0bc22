#include "streams/dirwalk.h"

#include <cstring>
#include <stdexcept>

namespace {

// A name in the ANSI code page without best fit: what the code page lacks
// becomes its default character ('?', which no file name holds), so that a
// fullwidth "foo" is not taken for the other file "foo". (A UTF-8 code page
// lacks nothing and takes no such flag.)
void ansi_name(const wchar_t* wide, char* name, int size) {
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, name, size, nullptr, nullptr))
    return;
  if (GetLastError() == ERROR_INVALID_FLAGS &&
      WideCharToMultiByte(CP_ACP, 0, wide, -1, name, size, nullptr, nullptr))
    return;
  strcpy(name, "?"); // longer than the record holds: no name it could be opened by
}

// The ANSI record the visitors know.
void ansi_entry(const WIN32_FIND_DATAW& wide, WIN32_FIND_DATAA& entry) {
  entry.dwFileAttributes = wide.dwFileAttributes;
  entry.ftCreationTime = wide.ftCreationTime;
  entry.ftLastAccessTime = wide.ftLastAccessTime;
  entry.ftLastWriteTime = wide.ftLastWriteTime;
  entry.nFileSizeHigh = wide.nFileSizeHigh;
  entry.nFileSizeLow = wide.nFileSizeLow;
  entry.dwReserved0 = wide.dwReserved0;
  entry.dwReserved1 = wide.dwReserved1;
  ansi_name(wide.cFileName, entry.cFileName, sizeof entry.cFileName);
  ansi_name(wide.cAlternateFileName, entry.cAlternateFileName, sizeof entry.cAlternateFileName);
}

std::wstring wide_text(const std::string& text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(size_t(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(wide.size() - 1);
  return wide;
}

} // namespace

void FindVisitor::visit_file(const std::string&, const WIN32_FIND_DATAA&) {}

void FindVisitor::end_directory(const std::string&, bool) {}

void FindVisitor::visit_directory(const std::string& directory, const WIN32_FIND_DATAA& entry) {
  DirWalker walker(directory + entry.cFileName);
  walker.accept(*this);
}

DirWalker::DirWalker(const std::string& directory) : path(directory) {
  if (path.empty() || (path.back() != '/' && path.back() != '\\'))
    path += '/';
}

DirWalker::~DirWalker() {
  if (find_handle != INVALID_HANDLE_VALUE)
    FindClose(find_handle);
}

void DirWalker::accept(FindVisitor& visitor) {
  if (path.size() > MAX_PATH)
    throw new std::length_error("starting dir longer than MAX_PATH");
  WIN32_FIND_DATAW found;
  find_handle = FindFirstFileW(wide_text(path + "*").c_str(), &found);
  if (find_handle == INVALID_HANDLE_VALUE)
    return;
  do {
    WIN32_FIND_DATAA entry;
    ansi_entry(found, entry);
    if (!strcmp(entry.cFileName, ".") || !strcmp(entry.cFileName, ".."))
      continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      visitor.visit_directory(path, entry);
    else
      visitor.visit_file(path, entry);
  } while (FindNextFileW(find_handle, &found));
  bool whole = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find_handle);
  find_handle = INVALID_HANDLE_VALUE;
  visitor.end_directory(path, whole);
}

size_t ends_with_ignore_case(const std::string& text, const std::string& ending) {
  if (text.size() < ending.size())
    return std::string::npos;
  size_t start = text.size() - ending.size();
  return _stricmp(text.c_str() + start, ending.c_str()) == 0 ? start : std::string::npos;
}
