// A fresh directory under the working directory, removed with its contents
// when the object goes away. It is named after the tag and the run (see
// support/unique_name.h): a death-test child, which replays its test, comes
// to the same path as its parent and works in the parent's directory. The
// tag must be unique among the directories alive at the same time.
#pragma once

#include <windows.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/unique_name.h"

class TempDir {
public:
  explicit TempDir(const std::string& tag) {
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    path_ = std::string(cwd) + "\\tmp_" + tag + "-" + test_names::run_id();
    if (CreateDirectoryA(path_.c_str(), nullptr))
      return;
    if (GetLastError() == ERROR_ALREADY_EXISTS && test_names::in_death_test_child())
      return;
    // Never work in a directory that holds something already.
    throw std::runtime_error("cannot make the fresh directory " + path_);
  }
  ~TempDir() { remove_tree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Native path of `name` inside the directory ("/" or "\" separators).
  std::string file(const std::string& name) const { return path_ + "\\" + name; }

  static void remove_tree(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
          continue;
        std::string child = path + "\\" + name;
        SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          remove_tree(child);
        else
          DeleteFileA(child.c_str());
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
  }

private:
  std::string path_;
};

// Whole file as bytes; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whole file read in text mode (CR LF -> LF).
inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline bool file_exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
