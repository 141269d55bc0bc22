// Extracts one compressed tar archive into a directory the way the install
// engine does (decompress, open_archive, extract_member per member) and
// prints the member count, the failures and the time taken. With "-" as
// the destination it only decompresses.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "startup/log.h"
#include "streams/archive.h"
#include "streams/compress.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bench_extract ARCHIVE DESTINATION|-\n");
    return 2;
  }
  LogSingleton::set_instance(*new LogFile);
  DWORD start = GetTickCount();
  io_stream* file = io_stream::open(std::string("file://") + argv[1], "rb");
  if (!file) {
    fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  io_stream* data = compress::decompress(file);
  if (std::string(argv[2]) == "-") {
    // Decompression alone: the data is read and dropped.
    std::unique_ptr<io_stream> source(data ? data : file);
    static char buffer[16384];
    long long total = 0;
    for (ssize_t got; (got = source->read(buffer, sizeof buffer)) > 0;)
      total += got;
    printf("bytes: %lld\nmilliseconds: %lu\n", total, GetTickCount() - start);
    return 0;
  }
  std::unique_ptr<archive> tar(open_archive(data ? data : file));
  if (!tar) {
    fprintf(stderr, "not a tar archive: %s\n", argv[1]);
    return 1;
  }
  std::string prefix = std::string(argv[2]) + "/";
  int members = 0, failures = 0;
  while (!tar->next_member_name().empty()) {
    ++members;
    failures += extract_member(tar.get(), "file://", prefix, "");
  }
  tar.reset();
  DWORD elapsed = GetTickCount() - start;
  printf("members: %d\nfailures: %d\nmilliseconds: %lu\n", members, failures, elapsed);
  return failures ? 1 : 0;
}
