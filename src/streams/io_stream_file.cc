// Native file streams and the "file://" provider.
#include "streams/io_stream_file.h"

#include <windows.h>

#include <cerrno>

#include "streams/wide_path.h"

namespace {

class FileProvider : public IOStreamProvider {
public:
  FileProvider() { io_stream::register_provider(*this, "file://"); }

  int exists(const std::string& path) const override { return native_exists(path); }
  int remove(const std::string& path) const override { return remove_native(path); }
  int mklink(const std::string& link, const std::string& target, link_kind kind) const override {
    if (link.empty() || target.empty() || kind != IO_STREAM_SYMLINK)
      return 1;
    return make_symlink_file(link, target);
  }
  io_stream* open(const std::string& path, const std::string& mode) const override {
    return new io_stream_file(path, mode);
  }
  int move(const std::string& from, const std::string& to) const override {
    if (from.empty() || to.empty())
      return 1;
    return move_native(from, to) ? 0 : -1;
  }
  int make_path(path_kind kind, const std::string& path) const override {
    return make_native_dirs(kind == PATH_TO_DIR, path);
  }
  std::string native_path(const std::string& path) const override { return path; }
  io_stream* create_new(const std::string& path) const override { return create_new_native(path); }
};

FileProvider file_provider;

const unsigned long long epoch_offset = 116444736000010000ULL;

int error_code_of(DWORD system_error) {
  return system_error == ERROR_DISK_FULL || system_error == ERROR_HANDLE_DISK_FULL ? ENOSPC : 1;
}

FILETIME file_time_struct(uint32_t seconds) {
  unsigned long long time = file_time_of(seconds);
  FILETIME ftime;
  ftime.dwLowDateTime = static_cast<DWORD>(time);
  ftime.dwHighDateTime = static_cast<DWORD>(time >> 32);
  return ftime;
}

// A file made by create_new_native: written through its Win32 handle, which
// also takes the modification time before it is closed.
class io_stream_created_file : public io_stream {
public:
  // Takes over the handle: the destructor closes it, and copying is disabled so that it is closed
  // once.
  io_stream_created_file(HANDLE file, const std::string& native) : handle(file), path(native) {}
  ~io_stream_created_file() override { CloseHandle(handle); }
  io_stream_created_file(const io_stream_created_file&) = delete;
  io_stream_created_file& operator=(const io_stream_created_file&) = delete;

  int set_mod_time(uint32_t mtime) override {
    FILETIME ftime = file_time_struct(mtime);
    SetFileTime(handle, nullptr, nullptr, &ftime);
    return 0;
  }
  uint32_t get_mod_time() override { return 0; }
  uint32_t get_size() override;
  ssize_t read(void*, size_t) override { return 0; }
  // A disk that fills takes part of a write first; the rest then fails
  // with the reason.
  ssize_t write(const void* buffer, size_t len) override {
    const char* data = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < len && !failure) {
      DWORD written = 0;
      if (!WriteFile(handle, data + done, static_cast<DWORD>(len - done), &written, nullptr))
        failure = error_code_of(GetLastError());
      else if (written == 0)
        failure = 1;
      done += written;
    }
    position += static_cast<long>(done);
    return static_cast<ssize_t>(done);
  }
  ssize_t peek(void*, size_t) override { return 0; }
  long tell() override { return position; }
  int seek(long offset, int whence) override {
    DWORD method = whence == SEEK_CUR ? FILE_CURRENT : whence == SEEK_END ? FILE_END : FILE_BEGIN;
    DWORD moved = SetFilePointer(handle, offset, nullptr, method);
    if (moved == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
      return -1;
    position = static_cast<long>(moved);
    return 0;
  }
  int error() override { return failure; }

private:
  HANDLE handle;
  std::string path;
  long position = 0;
  int failure = 0; // ENOSPC for a full disk, else 1 after a failed write
};

// The stream interface counts in 32 bits: a larger file reports 0.
uint32_t size_of_native(const std::string& path) {
  uint64_t size = native_file_size(path);
  // A size of 4294967297 gives 0 here, where a plain cast would give 1.
  return size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
}

uint32_t io_stream_created_file::get_size() {
  return size_of_native(path);
}

HANDLE open_for_time(const std::string& path, DWORD access) {
  return create_native_file(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL);
}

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
  file = open_native_file(path, mode.c_str());
  if (!file)
    last_error = errno;
  else if (mode.find('r') != std::string::npos && mode.find('b') != std::string::npos &&
           mode.find('+') == std::string::npos)
    position = 0;
  return file != nullptr;
}

unsigned long long file_time_of(uint32_t seconds) {
  // The ULL factor forces 64-bit arithmetic; 32 bits would wrap after 429 seconds. One second
  // gives 116444736010010000.
  return seconds * 10000000ULL + epoch_offset;
}

int io_stream_file::set_mod_time(uint32_t mtime) {
  if (path.empty())
    return 1;
  if (file) {
    // What is still buffered goes to the disk now: a full one fails here.
    if (fclose(file) != 0)
      last_error = errno ? errno : EIO;
    file = nullptr;
  }
  HANDLE handle = open_for_time(path, GENERIC_WRITE);
  // Some systems refuse write access to a directory; its times need less.
  if (handle == INVALID_HANDLE_VALUE && is_native_directory(path))
    handle = open_for_time(path, FILE_WRITE_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE)
    return 1;
  FILETIME ftime = file_time_struct(mtime);
  SetFileTime(handle, nullptr, nullptr, &ftime);
  CloseHandle(handle);
  return 0;
}

uint32_t io_stream_file::get_size() {
  return size_of_native(path);
}

uint64_t native_file_size(const std::string& path) {
  if (path.empty())
    return 0;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!native_attribute_data(path, data))
    return 0;
  return static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

io_stream* create_new_native(const std::string& path) {
  if (path.empty())
    return nullptr;
  // The sharing and attributes the C library's fopen "wb" uses.
  HANDLE handle = create_native_file(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE)
    return nullptr;
  return new io_stream_created_file(handle, path);
}

ssize_t io_stream_file::read(void* buffer, size_t len) {
  if (!file)
    return 0;
  size_t count = fread(buffer, 1, len, file);
  if (position >= 0)
    position += static_cast<long>(count);
  return static_cast<ssize_t>(count);
}

ssize_t io_stream_file::write(const void* buffer, size_t len) {
  if (!file)
    return 0;
  errno = 0;
  size_t written = fwrite(buffer, 1, len, file);
  if (written != len)
    last_error = errno ? errno : EIO;
  return static_cast<ssize_t>(written);
}

ssize_t io_stream_file::peek(void* buffer, size_t len) {
  if (!file)
    return 0;
  long here = ftell(file);
  size_t count = fread(buffer, 1, len, file);
  // Going back also clears the end-of-file mark that a peek near the end may have set.
  fseek(file, here, SEEK_SET);
  if (position >= 0)
    position = ftell(file);
  return static_cast<ssize_t>(count);
}

long io_stream_file::tell() {
  if (!file)
    return 0;
  // Loaded once, so the tested value is the one returned even if another thread is reading.
  long counted = position;
  return counted >= 0 ? counted : ftell(file);
}

int io_stream_file::seek(long offset, int whence) {
  if (!file) {
    last_error = EBADF;
    return -1;
  }
  int result = fseek(file, offset, whence) ? -1 : 0;
  if (position >= 0)
    position = ftell(file);
  return result;
}

int io_stream_file::error() {
  if (file && ferror(file))
    return last_error == ENOSPC ? ENOSPC : 1;
  return file ? 0 : last_error;
}

int move_dir_aside(const std::string& path, const std::string& shown) {
  std::string aside;
  for (int n = 1;; ++n) {
    aside = path + ".old-" + std::to_string(n);
    if (!native_exists(aside))
      break;
  }
  fprintf(stderr, "warning: moving directory \"%s\" out of the way.\n", shown.c_str());
  return move_native(path, aside) ? 0 : 1;
}

int remove_native(const std::string& path) {
  if (path.empty())
    return 1;
  DWORD attributes = native_attributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      move_dir_aside(path, path);
    set_native_attributes(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return delete_native_file(path) ? 0 : 1;
}

int make_symlink_file(const std::string& link, const std::string& target) {
  HANDLE handle = create_native_file(link, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE)
    return 1;
  std::string content = "!<symlink>" + target;
  content.push_back('\0');
  DWORD written = 0;
  bool ok =
      WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
      written == content.size();
  CloseHandle(handle);
  if (!ok) {
    delete_native_file(link);
    return 1;
  }
  set_native_attributes(link, FILE_ATTRIBUTE_SYSTEM);
  return 0;
}

namespace {

// Position of the separator before the last element (after any ':'), or
// npos when the path has none.
size_t parent_separator(const std::string& path) {
  size_t colon = path.find_last_of(':');
  size_t sep = path.find_last_of("/\\");
  // "C:/a/b" gives 4; "C:a" gives npos, and a separator that stands before the colon does not
  // count.
  if (sep == std::string::npos || (colon != std::string::npos && sep < colon))
    return std::string::npos;
  return sep;
}

} // namespace

int make_native_dirs(bool create_last, const std::string& path) {
  bool parents_made = false;
  for (;;) {
    if (is_native_directory(path))
      return 0;
    if (create_last) {
      if (create_native_directory(path))
        return 0;
      DWORD code = GetLastError();
      // Made meanwhile by another thread (parallel downloads into one site
      // directory): there it is.
      if (code == ERROR_ALREADY_EXISTS && is_native_directory(path))
        return 0;
      if (code == ERROR_ALREADY_EXISTS) {
        fprintf(stderr, "warning: deleting \"%s\" so I can make a directory there\n", path.c_str());
        if (!delete_native_file(path))
          return 1;
        continue;
      }
      // The parents were made and it still fails: give up rather than loop.
      if ((code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) || parents_made)
        return 1;
    }
    size_t sep = parent_separator(path);
    if (sep == std::string::npos)
      return 0;
    if (sep == 2 && path[1] == ':')
      return 1;
    if (make_native_dirs(true, path.substr(0, sep)))
      return 1;
    if (!create_last)
      return 0;
    parents_made = true;
  }
}

bool disk_space(const std::string& path, uint64_t& available, uint64_t& total) {
  // The extended query where the system has it (resolved once, at run time:
  // older systems lack it), else the cluster counts of the drive's top.
  typedef BOOL(WINAPI * FreeSpaceEx)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  static const FreeSpaceEx query = [] {
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    return kernel ? reinterpret_cast<FreeSpaceEx>(
                        reinterpret_cast<void*>(GetProcAddress(kernel, "GetDiskFreeSpaceExA")))
                  : nullptr;
  }();
  ULARGE_INTEGER free_to_user, all, free_all;
  if (query && query(path.c_str(), &free_to_user, &all, &free_all)) {
    available = free_to_user.QuadPart;
    total = all.QuadPart;
    return true;
  }
  std::string top = path;
  if (path.size() >= 2 && path[1] == ':')
    top = std::string(1, path[0]) + ":\\";
  DWORD sectors, bytes, free_clusters, clusters;
  if (!GetDiskFreeSpaceA(top.c_str(), &sectors, &bytes, &free_clusters, &clusters))
    return false;
  available = uint64_t(free_clusters) * sectors * bytes;
  total = uint64_t(clusters) * sectors * bytes;
  return true;
}

int disk_usage_percent(const std::string& path) {
  uint64_t available = 0, total = 0;
  if (!disk_space(path, available, total) || !total)
    return 0;
  return static_cast<int>(100 - available * 100 / total);
}
