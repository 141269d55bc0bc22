// Depth-first walk of a native directory tree with a visitor.
#pragma once

#include <string>
#include <windows.h>

class FindVisitor {
public:
  // Every entry that is not a directory; the base does nothing.
  virtual void visit_file(const std::string& directory, const WIN32_FIND_DATAA& entry);
  // Every subdirectory except "." and ".."; the base walks into it.
  virtual void visit_directory(const std::string& directory, const WIN32_FIND_DATAA& entry);
  // After the last entry of `directory` (as visit_file gets it): `whole`
  // when its listing ran to the end. Not called for a directory that could
  // not be listed. The base does nothing.
  virtual void end_directory(const std::string& directory, bool whole);
  virtual ~FindVisitor() = default;
};

class DirWalker {
public:
  // Keeps the path, appending '/' unless it ends with '/' or '\'.
  explicit DirWalker(const std::string& directory);
  ~DirWalker();
  DirWalker(const DirWalker&) = delete;
  DirWalker& operator=(const DirWalker&) = delete;

  // Lists the directory once, however deep it lies.
  void accept(FindVisitor& visitor);

private:
  std::string path;
  HANDLE find_handle = INVALID_HANDLE_VALUE;
};

// Position in text where ending starts when text ends with it (letter case
// ignored), else std::string::npos.
size_t ends_with_ignore_case(const std::string& text, const std::string& ending);
