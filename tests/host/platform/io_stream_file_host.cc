// Host native file streams and the "file://" provider over stdio and POSIX
// calls. Symbolic links are written as the program writes them on Windows:
// a file holding "!<symlink>" and the target.
#include "streams/io_stream_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>

namespace {

bool is_directory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class FileProvider : public IOStreamProvider {
public:
  // Runs during static initialization through file_provider below, so the provider is registered
  // before main starts.
  FileProvider() { io_stream::register_provider(*this, "file://"); }

  // Answers 1 for found and 0 for not found, whereas remove, mklink and make_path use 0 for
  // success.
  int exists(const std::string& path) const override { return access(path.c_str(), F_OK) == 0; }
  int remove(const std::string& path) const override { return remove_native(path); }
  int mklink(const std::string& link, const std::string& target, link_kind kind) const override {
    if (link.empty() || target.empty() || kind != IO_STREAM_SYMLINK)
      return 1;
    return make_symlink_file(link, target);
  }
  io_stream* open(const std::string& path, const std::string& mode) const override {
    // A failed fopen still yields a stream object; the caller learns of the failure from error().
    return new io_stream_file(path, mode);
  }
  int move(const std::string& from, const std::string& to) const override {
    if (from.empty() || to.empty())
      return 1;
    return ::rename(from.c_str(), to.c_str());
  }
  int make_path(path_kind kind, const std::string& path) const override {
    return make_native_dirs(kind == PATH_TO_DIR, path);
  }
};

FileProvider file_provider;

} // namespace

io_stream_file::io_stream_file(const std::string& native_path, const std::string& open_mode)
    : path(native_path), mode(open_mode) {
  errno = 0;
  if (!path.empty() && !mode.empty())
    open_native();
}

io_stream_file::~io_stream_file() {
  if (file)
    fclose(file);
}

bool io_stream_file::open_native() {
  file = fopen(path.c_str(), mode.c_str());
  if (!file)
    last_error = errno;
  return file != nullptr;
}

int io_stream_file::set_mod_time(uint32_t mtime) {
  if (path.empty())
    return 1;
  // Closed before utime, because flushing buffered writes afterwards would change the time again.
  // The stream stays closed: later reads and writes return 0.
  if (file) {
    fclose(file);
    file = nullptr;
  }
  struct utimbuf times = {time_t(mtime), time_t(mtime)};
  return utime(path.c_str(), &times) ? 1 : 0;
}

uint32_t io_stream_file::get_size() {
  uint64_t size = native_file_size(path);
  // A size that does not fit is reported as 0: 4294967295 comes back unchanged, 4294967296 gives
  // 0.
  return size > 0xFFFFFFFFu ? 0 : uint32_t(size);
}

uint64_t native_file_size(const std::string& path) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info))
    return 0;
  return uint64_t(info.st_size);
}

ssize_t io_stream_file::read(void* buffer, size_t len) {
  return file ? ssize_t(fread(buffer, 1, len, file)) : 0;
}

ssize_t io_stream_file::write(const void* buffer, size_t len) {
  return file ? ssize_t(fwrite(buffer, 1, len, file)) : 0;
}

ssize_t io_stream_file::peek(void* buffer, size_t len) {
  if (!file)
    return 0;
  long here = ftell(file);
  size_t count = fread(buffer, 1, len, file);
  // Goes back to the saved position; a successful fseek also clears the end-of-file mark that a
  // short read sets.
  fseek(file, here, SEEK_SET);
  return ssize_t(count);
}

long io_stream_file::tell() {
  return file ? ftell(file) : 0;
}

int io_stream_file::seek(long offset, int whence) {
  if (!file) {
    last_error = EBADF;
    return -1;
  }
  return fseek(file, offset, whence) ? -1 : 0;
}

int io_stream_file::error() {
  if (file)
    return ferror(file) ? 1 : 0;
  return last_error;
}

int remove_native(const std::string& path) {
  if (path.empty() || is_directory(path))
    return 1;
  return unlink(path.c_str()) ? 1 : 0;
}

int make_symlink_file(const std::string& link, const std::string& target) {
  if (access(link.c_str(), F_OK) == 0)
    return 1;
  // Mode x refuses an existing name, including a dangling link, which access above reports as
  // absent.
  FILE* out = fopen(link.c_str(), "wbx");
  if (!out)
    return 1;
  std::string content = "!<symlink>" + target;
  content.push_back('\0');
  bool ok = fwrite(content.data(), 1, content.size(), out) == content.size();
  // fclose stands first so that the file is closed even after a short write, and its result counts
  // because buffered data may fail only then.
  ok = fclose(out) == 0 && ok;
  if (!ok)
    unlink(link.c_str());
  return ok ? 0 : 1;
}

// Creates missing parents first, by recursion. For a/b/c with create_last false it makes a and a/b
// and stops; with true it makes c as well.
int make_native_dirs(bool create_last, const std::string& path) {
  if (path.empty() || is_directory(path))
    return 0;
  size_t sep = path.find_last_of('/');
  if (sep != std::string::npos && sep > 0 && make_native_dirs(true, path.substr(0, sep)))
    return 1;
  if (!create_last)
    return 0;
  if (mkdir(path.c_str(), 0777) == 0 || is_directory(path))
    return 0;
  // A file that occupies the name is deleted to make way for the directory, also at parent levels,
  // since the recursion passes create_last as true.
  if (errno == EEXIST && unlink(path.c_str()) == 0)
    return mkdir(path.c_str(), 0777) ? 1 : 0;
  return 1;
}
