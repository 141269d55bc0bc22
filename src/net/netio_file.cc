#include "net/netio_file.h"

#include <cerrno>
#include <cstring>

#include "string_ids.h"
#include "startup/msg.h"

NetIO_File::NetIO_File(const std::string& url, Questions& asked) : NetIO(url, asked) {
  errno = 0;
  fd = fopen(path.c_str(), "rb");
  if (!fd) {
    const char* reason = errno ? strerror(errno) : nullptr;
    // The note's log line names the path and the reason.
    note(questions, BoxOwner::none, IDS_ERR_OPEN_READ, path.c_str(),
         reason ? reason : "(unknown error)");
    FetchCause why = cause_of(FetchCause::file_unreadable);
    why.detail = reason ? reason : "(unknown error)";
    failure_told(why.detail, why);
    return;
  }
  // The size of the open file (what a "file://" stream on the path reports).
  if (fseek(fd, 0, SEEK_END) == 0) {
    long size = ftell(fd);
    expected_size = size > 0 ? static_cast<int>(size) : 0;
  }
  fseek(fd, 0, SEEK_SET);
}

NetIO_File::~NetIO_File() {
  if (fd)
    fclose(fd);
}

int NetIO_File::read_block(char* buffer, int length) {
  if (!fd)
    return -1;
  size_t count = fread(buffer, 1, length, fd);
  // fread gives 0 at the end and on failure; ferror tells them apart.
  if (count == 0 && ferror(fd))
    return -1;
  return static_cast<int>(count);
}
