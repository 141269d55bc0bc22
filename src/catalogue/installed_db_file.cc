#include "catalogue/installed_db_file.h"

#include "streams/io_stream.h"
#include "streams/mount.h"
#include "streams/wide_path.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <io.h>

namespace {

void set_errno_from(DWORD error) {
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
    errno = ENOENT;
    break;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    errno = EACCES;
    break;
  case ERROR_DISK_FULL:
    errno = ENOSPC;
    break;
  default:
    errno = EIO;
  }
}

bool write_durably(const std::string& native, const std::string& text) {
  FILE* file = open_native_file(native, "wb");
  if (!file)
    return false;
  bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = fflush(file) == 0 && ok;
  ok = _commit(_fileno(file)) == 0 && ok;
  return fclose(file) == 0 && ok;
}

} // namespace

int replace_installed_db(const std::string& text, const std::string& posix_path) {
  const std::string native = to_native_path(posix_path);
  const std::string native_new = to_native_path(posix_path + ".new");
  if (native.empty() || native_new.empty()) {
    errno = ENOENT;
    return 1;
  }
  if (!write_durably(native_new, text))
    return 1;
  if (move_native(native_new, native, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  DWORD error = GetLastError();
  if (error != ERROR_CALL_NOT_IMPLEMENTED) {
    set_errno_from(error);
    return 1;
  }
  // Windows 9x has no MoveFileEx: replace in two steps.
  const std::string url = "frxfile://" + posix_path;
  io_stream::remove(url);
  return io_stream::move(url + ".new", url) ? 1 : 0;
}
