// The one byte-stream interface through which every file is read and
// written, and the URL-addressed operations that dispatch to providers.
//
// Layer: streams/ is the engine's lowest module; it includes startup/ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

enum link_kind { IO_STREAM_SYMLINK = 0, IO_STREAM_HARDLINK = 1 };
enum path_kind { PATH_TO_DIR = 0, PATH_TO_FILE = 1 };

class IOStreamProvider;

class io_stream {
public:
  // URL operations (providers are looked up by scheme prefix).
  static void register_provider(IOStreamProvider& provider, const std::string& url_prefix);
  static io_stream* open(const std::string& url, const std::string& mode);
  static int exists(const std::string& url);
  static int remove(const std::string& url);
  static int mklink(const std::string& link_url, const std::string& target_url, link_kind kind);
  static int move(const std::string& from_url, const std::string& to_url);
  static int make_path(path_kind kind, const std::string& url);
  static int copy(io_stream* from, io_stream* to);
  // For extraction: the native path a URL names ("" when its provider has
  // none), and a new file opened for writing only when nothing of that name
  // exists yet and its directory does (null otherwise; nothing is logged or
  // changed). Its modification time is set on the handle that wrote it.
  static std::string native_path(const std::string& url);
  static io_stream* create_new(const std::string& url);

  virtual int set_mod_time(uint32_t mtime) = 0;
  virtual uint32_t get_mod_time() = 0;
  virtual uint32_t get_size() = 0;
  virtual ssize_t read(void* buffer, size_t len) = 0;
  virtual ssize_t write(const void* buffer, size_t len) = 0;
  virtual ssize_t peek(void* buffer, size_t len) = 0;
  virtual long tell() = 0;
  virtual int seek(long offset, int whence) = 0;
  virtual int error() = 0;
  virtual char* gets(char* buffer, size_t size);
  virtual ~io_stream() = default;
};

class IOStreamProvider {
public:
  virtual int exists(const std::string& path) const = 0;
  virtual int remove(const std::string& path) const = 0;
  virtual int mklink(const std::string& link, const std::string& target, link_kind kind) const = 0;
  virtual io_stream* open(const std::string& path, const std::string& mode) const = 0;
  virtual ~IOStreamProvider() = default;
  virtual int move(const std::string& from, const std::string& to) const = 0;
  virtual int make_path(path_kind kind, const std::string& path) const = 0;
  // Providers without native files keep these (no fast extraction path).
  virtual std::string native_path(const std::string&) const { return std::string(); }
  virtual io_stream* create_new(const std::string&) const { return nullptr; }

  std::string urlPrefix;
};
