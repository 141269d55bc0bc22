// Sequential tar reader (ustar layout, GNU long names and long link names).
#pragma once

#include "streams/archive.h"

class archive_tar_file;

class archive_tar : public archive {
public:
  // The longest path the system takes (in the "\\?\" form); a longer name
  // could never be made.
  static const size_t max_name_length = 32767;

  // Takes ownership of the source and deletes it in the destructor.
  explicit archive_tar(io_stream* original);
  ~archive_tar() override;

  int set_mod_time(uint32_t) override { return 1; }
  uint32_t get_mod_time() override;
  uint32_t get_size() override { return 0; }
  ssize_t read(void*, size_t) override { return -1; }
  ssize_t write(const void*, size_t) override { return 0; }
  ssize_t peek(void*, size_t) override { return 0; }
  long tell() override { return long(member_offset); }
  int seek(long, int) override { return -1; }
  int error() override { return last_error; }

  io_stream* open_member() override;
  std::string next_member_name() override;
  int next_member_type() override;
  std::string link_target() override;
  int skip_member() override;

private:
  friend class archive_tar_file;

  bool read_header();
  bool read_long_text(std::string& text);
  void take_names();
  void skip_overlong(const char* what);
  ssize_t read_full(void* buffer, size_t len);
  size_t padded_length() const;

  io_stream* original;
  int last_error = 0;
  bool have_long_name = false;
  bool have_long_link = false;
  size_t member_offset = 0;
  size_t member_length = 0;
  bool header_read = false;
  unsigned char header[512];
  std::string member_name;
  std::string member_link;
};

// One member's data; reads must be multiples of 512 bytes except the last.
class archive_tar_file : public io_stream {
public:
  explicit archive_tar_file(archive_tar& owner) : tar(owner) {}
  ~archive_tar_file() override;

  int set_mod_time(uint32_t) override { return 1; }
  uint32_t get_mod_time() override;
  uint32_t get_size() override { return uint32_t(tar.member_length); }
  ssize_t read(void* buffer, size_t len) override;
  ssize_t write(const void*, size_t) override { return 9; }
  ssize_t peek(void* buffer, size_t len) override;
  long tell() override { return long(tar.member_offset); }
  int seek(long, int) override { return -1; }
  int error() override { return tar.last_error; }

private:
  // Must outlive this object, whose destructor calls skip_member() on it.
  archive_tar& tar;
};
