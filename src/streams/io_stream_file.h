// Streams on native files ("file://" URLs) and the native file-system
// routines shared with the installation-root provider.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "streams/io_stream.h"

class io_stream_file : public io_stream {
public:
  io_stream_file(const std::string& path, const std::string& mode);
  ~io_stream_file() override;
  io_stream_file(const io_stream_file&) = delete;
  io_stream_file& operator=(const io_stream_file&) = delete;

  int set_mod_time(uint32_t mtime) override;
  uint32_t get_mod_time() override { return 0; }
  uint32_t get_size() override;
  ssize_t read(void* buffer, size_t len) override;
  ssize_t write(const void* buffer, size_t len) override;
  ssize_t peek(void* buffer, size_t len) override;
  long tell() override;
  int seek(long offset, int whence) override;
  int error() override;

protected:
  // For streams that find their native path themselves: no file yet.
  io_stream_file() = default;
  // Opens `path` with `mode`; a failure sets last_error.
  bool open_native();

  FILE* file = nullptr;
  int last_error = 0;
  // A stream opened for reading in binary mode counts its own position: the
  // C library's ftell asks the system for the file pointer (and waits for
  // the file's lock, held by a reader on another thread), and progress is
  // asked for once per archive member. -1: ask ftell.
  std::atomic<long> position{-1};
  std::string path;
  std::string mode;
};

// Windows file time (100 ns units since 1601) of a time in seconds since
// 1970; it carries one extra millisecond, as all stored times do.
unsigned long long file_time_of(uint32_t seconds);

// Size in bytes of the native file `path`, 0 when there is none; unlike a
// stream's get_size it is not limited to 32 bits.
uint64_t native_file_size(const std::string& path);

// Creates the directory `path` (create_last) or only its parents; returns
// 0 on success. A non-directory in the way is deleted.
int make_native_dirs(bool create_last, const std::string& path);

// Writes a symlink file: the system attribute and "!<symlink>" + target +
// a zero byte. Returns 0 on success; fails when `link` exists.
int make_symlink_file(const std::string& link, const std::string& target);

// Deletes a native file (clearing read-only); a directory is moved aside to
// "<path>.old-N" with a warning on standard error and reports 1.
int remove_native(const std::string& path);

// A new native file for writing, created only when nothing of that name
// exists and its directory does; null otherwise. Writes go straight to the
// file and set_mod_time stamps the open handle (no second open).
io_stream* create_new_native(const std::string& path);

// How full (0-100) the disk holding `path` is; 0 when that cannot be told.
// The bytes free to this user and the size of the drive that holds `path`.
bool disk_space(const std::string& path, uint64_t& available, uint64_t& total);
int disk_usage_percent(const std::string& path);

// Moves a native directory aside to the first free "<path>.old-N" and prints
// the warning naming `shown` (0 when moved).
int move_dir_aside(const std::string& path, const std::string& shown);
