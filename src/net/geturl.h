// The URL fetch helpers: a URL to a local file or into memory, with the
// progress shown through the run's Progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "startup/run_state.h"

class io_stream_memory;
struct FetchCause;
struct ServerBusy;

// The most bytes read into memory by get_url_to_membuf (catalogues and
// mirror lists): a larger resource fails the fetch.
constexpr int64_t max_memory_fetch_size = 256 << 20;

// How a copy to a file went, for a caller that keeps partial copies and
// has them continued (`expected_size` must be known for that).
struct FileCopy {
  int64_t resumed_from = 0; // bytes of the file kept: the rest was appended
  bool broke_off = false;   // the transfer ended before the resource did
                            // (one whose size, when told, was the expected)
};

// The bytes of one archive counted into the run's download_done over all
// its fetches in the run (a resumed part, a fetch again after a failed
// check, another site): the most that any one of them had, never more than
// the archive's size, so that bar 2 counts each archive once. One fetch at
// a time uses it; fetches of other archives may run at once.
class ArchiveCount {
public:
  static constexpr int64_t unknown_size = -1; // no bound
  ArchiveCount(RunState& state, int64_t size) : done_(state.download_done), size_(size) {}
  // A fetch of the archive has its first `bytes` (a continued part's too).
  void reached(int64_t bytes);

private:
  std::atomic<int64_t>& done_;
  const int64_t size_;
  int64_t counted_ = 0;
};

// Copies `url` to the native file `local_path`: 0 when copied, 1 when no
// fetcher could be opened or the server did not confirm the transfer whole
// (a piece of it is then kept for `copy`, else nothing). A file that cannot
// be created is fatal. A short copy is left for the caller's size check;
// with `expected_size` known, the copy stops once more bytes than that have
// come. The bytes count to the run's download_done as they come, through
// `tally` when the caller keeps one for the resource's other fetches; bar 2
// shows it against download_total. With `copy`, a file at `local_path`
// shorter than `expected_size` is a partial copy: only the rest is asked
// for, and the file is kept until the server has agreed to send the rest
// (else it is copied from the start).
// With `busy`, a server's refusal for want of room is told there; with
// `why`, the cause of a failure.
int get_url_to_file(RunContext& run, const std::string& url, const std::string& local_path,
                    int64_t expected_size, FileCopy* copy = nullptr, ArchiveCount* tally = nullptr,
                    ServerBusy* busy = nullptr, FetchCause* why = nullptr);

// Reads `url` into a new memory stream positioned at its start (the caller
// owns it), or nullptr when the URL cannot be read, its body is over
// max_memory_fetch_size, or the transfer breaks off (before the declared
// size, when there is one, or as the server's final reply says). With
// `why`, the cause of a failure is told there.
io_stream_memory* get_url_to_membuf(RunContext& run, const std::string& url,
                                    FetchCause* why = nullptr);

// The progress display of one fetch: its source and bar 1 against its
// total, texts at most every 200 ms. Each fetch has its own, so fetches may
// run at once on several threads (each with a Progress of its own).
struct FetchProgress {
  explicit FetchProgress(RunContext& fetch_run) : run(fetch_run) {}
  void start(const std::string& url, int64_t expected);
  void show(int64_t bytes_so_far);

  RunContext& run;
  bool suppressed = false; // shows nothing at all
  int64_t total = 0;       // bytes expected; 0 when unknown
  int64_t resumed = 0;     // bytes on hand before the transfer: not in its rate
  uint32_t start_tick = 0; // milliseconds, when the fetch started
  uint32_t last_tick = 0;  // of the last text update
};

// Bytes asked for per read of a fetch: a receive takes what has come up to
// that, so a fast transfer needs few calls.
constexpr int fetch_block_size = 256 << 10;

// Detail text of a fetch, as shown on the third progress line.
std::string fetch_progress_text(int64_t bytes, int64_t total, double kb_per_second);
// Second progress line: "<last component> from <the rest>".
std::string fetch_source_text(const std::string& url);
