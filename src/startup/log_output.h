// One log file on disk while the log writes it, with the C library's file
// functions: the log sits below the stream providers and must not need them.
// What the file held before is remembered, so that a file the log stops
// using (the log moved elsewhere) can be put back as it was.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class LogOutput {
public:
  LogOutput() = default;
  ~LogOutput() { close(); }
  LogOutput(const LogOutput&) = delete;
  LogOutput& operator=(const LogOutput&) = delete;

  // Opens `name` (a native path) in text mode for appending or overwriting,
  // making its missing parent directories. False when it cannot be opened
  // (the directories made for it are removed again).
  bool open(const std::string& name, bool append);
  bool is_open() const { return file_ != nullptr; }

  // Buffered; flush() hands what was written to the system.
  void write(const char* text, size_t size);
  void flush();

  // Closes the file, keeping what was written.
  void close();
  // Closes the file and puts back what it was before open: an appended file
  // cut to its old length, an overwritten one given its old content, a new
  // one removed with the directories made for it.
  void undo();

private:
  void remove_made_dirs();

  FILE* file_ = nullptr;
  std::string name_;
  bool append_ = false;
  bool existed_ = false;
  long old_size_ = 0;                  // of an appended file
  std::string old_content_;            // of an overwritten file
  std::vector<std::string> made_dirs_; // parents first
};
