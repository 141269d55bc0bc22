// Extracts one compressed tar archive into a directory the way the install
// engine does (decompress, open_archive, extract_member per member) and
// prints the member count, the failures and the time taken.
//   bench_extract ARCHIVE DESTINATION      extraction through extract_member
//   bench_extract ARCHIVE -                decompression alone
//   bench_extract ARCHIVE DESTINATION phases
//       the steps of a file member's extraction done one by one with a timer
//       around each (make_path, remove, open, read, write, set_mod_time,
//       close), printed as "phase_<step>_ms" lines.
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

enum phase {
  make_path_phase,
  remove_phase,
  open_phase,
  read_phase,
  write_phase,
  time_phase,
  close_phase,
  other_phase,
  phase_count
};
const char* const phase_names[phase_count] = {"make_path", "remove",       "open",  "read",
                                              "write",     "set_mod_time", "close", "other"};

class phase_timer {
public:
  // Charges the time since the last switch to the phase running until now.
  void to(phase next) {
    double t = now_ms();
    spent[current] += t - last;
    last = t;
    current = next;
  }
  void print() {
    to(other_phase);
    for (int i = 0; i < phase_count; ++i)
      printf("phase_%s_ms: %.0f\n", phase_names[i], spent[i]);
  }

private:
  double spent[phase_count] = {};
  double last = now_ms();
  phase current = other_phase;
};

// One file member, step by step as extract_member does it.
int extract_file_timed(archive* tar, const std::string& destination, phase_timer& timer) {
  timer.to(make_path_phase);
  if (io_stream::make_path(PATH_TO_FILE, destination))
    return 1;
  timer.to(remove_phase);
  io_stream::remove(destination);
  timer.to(open_phase);
  io_stream* out = io_stream::open(destination, "wb");
  timer.to(other_phase);
  if (!out)
    return 1;
  io_stream* member = tar->open_member();
  static char buffer[16384];
  for (;;) {
    timer.to(read_phase);
    ssize_t got = member->read(buffer, sizeof buffer);
    if (got <= 0)
      break;
    timer.to(write_phase);
    if (out->write(buffer, size_t(got)) != got)
      break;
  }
  timer.to(time_phase);
  out->set_mod_time(member->get_mod_time());
  timer.to(read_phase);
  delete member;
  timer.to(close_phase);
  delete out;
  timer.to(other_phase);
  return 0;
}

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

int main(int argc, char** argv) {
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
  std::unique_ptr<archive> tar(open_archive(data ? data : file));
  if (!tar) {
    fprintf(stderr, "not a tar archive: %s\n", argv[1]);
    return 1;
  }
  std::string prefix = std::string(argv[2]) + "/";
  int members = 0, failures = 0;
  phase_timer timer;
  for (;;) {
    timer.to(read_phase);
    std::string name = tar->next_member_name();
    timer.to(other_phase);
    if (name.empty())
      break;
    ++members;
    if (phases && tar->next_member_type() == member_file)
      failures += extract_file_timed(tar.get(), "file://" + prefix + name, timer);
    else
      failures += extract_member(tar.get(), "file://", prefix, "");
  }
  tar.reset();
  DWORD elapsed = GetTickCount() - start;
  printf("members: %d\nfailures: %d\nmilliseconds: %lu\n", members, failures, elapsed);
  if (phases)
    timer.print();
  return failures ? 1 : 0;
}
