// Extracts one compressed tar archive into a directory the way the install
// engine does (decompress, open_archive, extract_member per member) and
// prints the member count, the failures and the time taken.
//   bench_extract ARCHIVE DESTINATION      extraction through extract_member
//   bench_extract ARCHIVE -                decompression alone
//   bench_extract --into DESTINATION ARCHIVE...
//       every archive in turn into the one destination, as the install
//       engine puts a distribution into its root
//   bench_extract ARCHIVE DESTINATION phases
//       extraction as above, also printing where the time went: inside the
//       decompressing stream (waiting for data), in extract_member apart
//       from that (the file system), and the rest.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "startup/log.h"
#include "streams/archive.h"
#include "streams/compress.h"

namespace {

double now_ms() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return double(counter.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// Forwards to the decompressing stream and counts the time spent inside it.
class timed_stream : public io_stream {
public:
  explicit timed_stream(io_stream* inner) : inner(inner) {}
  ~timed_stream() override { delete inner; }
  int set_mod_time(uint32_t mtime) override { return inner->set_mod_time(mtime); }
  uint32_t get_mod_time() override { return inner->get_mod_time(); }
  uint32_t get_size() override { return inner->get_size(); }
  ssize_t read(void* buffer, size_t len) override {
    double t = now_ms();
    ssize_t got = inner->read(buffer, len);
    spent += now_ms() - t;
    return got;
  }
  ssize_t write(const void* buffer, size_t len) override { return inner->write(buffer, len); }
  ssize_t peek(void* buffer, size_t len) override {
    double t = now_ms();
    ssize_t got = inner->peek(buffer, len);
    spent += now_ms() - t;
    return got;
  }
  long tell() override { return inner->tell(); }
  int seek(long offset, int whence) override { return inner->seek(offset, whence); }
  int error() override { return inner->error(); }

  double spent = 0;

private:
  io_stream* inner;
};

int decompress_only(io_stream* source, DWORD start) {
  std::unique_ptr<io_stream> stream(source);
  static char buffer[16384];
  long long total = 0;
  for (ssize_t got; (got = stream->read(buffer, sizeof buffer)) > 0;)
    total += got;
  printf("bytes: %lld\nmilliseconds: %lu\n", total, GetTickCount() - start);
  return 0;
}

} // namespace

// Extracts one archive: members, failures; the archive is opened like a
// cached package (decompressed when it is compressed).
double data_ms = 0, files_ms = 0;

void extract_archive(const std::string& path, const std::string& prefix, int& members,
                     int& failures) {
  io_stream* file = io_stream::open("file://" + path, "rb");
  if (!file) {
    ++failures;
    return;
  }
  io_stream* data = compress::decompress(file);
  timed_stream* timed = new timed_stream(data ? data : file);
  std::unique_ptr<archive> tar(open_archive(timed));
  if (!tar) {
    delete timed;
    ++failures;
    return;
  }
  while (!tar->next_member_name().empty()) {
    ++members;
    double t0 = now_ms(), before = timed->spent;
    failures += extract_member(tar.get(), "file://", prefix, "");
    files_ms += now_ms() - t0 - (timed->spent - before);
  }
  data_ms += timed->spent;
}

int extract_many(int count, char** paths, const std::string& destination) {
  DWORD start = GetTickCount();
  int members = 0, failures = 0;
  for (int i = 0; i < count; ++i)
    extract_archive(paths[i], destination + "/", members, failures);
  printf("members: %d\nfailures: %d\nmilliseconds: %lu\n", members, failures,
         GetTickCount() - start);
  printf("phase_data_ms: %.0f\nphase_files_ms: %.0f\n", data_ms, files_ms);
  return failures ? 1 : 0;
}

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--into") {
    LogSingleton::set_instance(*new LogFile);
    return extract_many(argc - 3, argv + 3, argv[2]);
  }
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: bench_extract ARCHIVE DESTINATION|- [phases]\n");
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
  if (std::string(argv[2]) == "-")
    return decompress_only(data ? data : file, start);
  bool phases = argc == 4 && std::string(argv[3]) == "phases";
  io_stream* source = data ? data : file;
  timed_stream* timed = phases ? new timed_stream(source) : nullptr;
  std::unique_ptr<archive> tar(open_archive(timed ? timed : source));
  if (!tar) {
    fprintf(stderr, "not a tar archive: %s\n", argv[1]);
    return 1;
  }
  std::string prefix = std::string(argv[2]) + "/";
  int members = 0, failures = 0;
  double extract_ms = 0, data_before = 0, data_in_extract = 0;
  for (;;) {
    std::string name = tar->next_member_name();
    double t1 = now_ms();
    if (name.empty())
      break;
    ++members;
    if (timed)
      data_before = timed->spent;
    failures += extract_member(tar.get(), "file://", prefix, "");
    extract_ms += now_ms() - t1;
    if (timed)
      data_in_extract += timed->spent - data_before;
  }
  double total_data = timed ? timed->spent : 0;
  tar.reset();
  DWORD elapsed = GetTickCount() - start;
  printf("members: %d\nfailures: %d\nmilliseconds: %lu\n", members, failures, elapsed);
  if (phases) {
    printf("phase_data_ms: %.0f\n", total_data);
    printf("phase_files_ms: %.0f\n", extract_ms - data_in_extract);
    printf("phase_other_ms: %.0f\n", elapsed - total_data - (extract_ms - data_in_extract));
  }
  return failures ? 1 : 0;
}
