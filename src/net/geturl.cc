#include "net/geturl.h"

#include <windows.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "net/netio.h"
#include "string_ids.h"
#include "startup/exception.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "streams/io_stream_file.h"
#include "streams/io_stream_memory.h"
#include "streams/mount.h"
#include "streams/wide_path.h"

namespace {

void show_disk_usage(RunContext& run) {
  if (run.state.download_total > 0)
    run.progress.set_bar3(disk_usage_percent(get_root_dir()), 100);
}

std::string error_text(int error) {
  // Zero means that errno was not set, so there is no reason to show.
  const char* text = error ? strerror(error) : nullptr;
  return text ? text : "(unknown error)";
}

} // namespace

std::string fetch_source_text(const std::string& url) {
  const std::string shown = masked_url(url);
  // x/y/z.tar is shown as "z.tar from x/y"; without a slash the whole text stands on both sides.
  size_t slash = shown.rfind('/');
  if (slash == std::string::npos)
    return shown + " from " + shown;
  return shown.substr(slash + 1) + " from " + shown.substr(0, slash);
}

std::string fetch_progress_text(int64_t bytes, int64_t total, double kb_per_second) {
  char text[200];
  // With 1500000 of 3000000 bytes this gives "50 %  (1500k/3000k)" and the rate; an unknown total
  // has no percentage, and dividing by it is avoided.
  if (total > 0)
    snprintf(text, sizeof text, "%d %%  (%" PRId64 "k/%" PRId64 "k)  %03.1f kb/s",
             static_cast<int>(bytes * 100.0 / total), bytes / 1000, total / 1000, kb_per_second);
  else
    snprintf(text, sizeof text, "%" PRId64 "  %2.1f kb/s", bytes, kb_per_second);
  return text;
}

void FetchProgress::start(const std::string& url, int64_t expected) {
  if (suppressed)
    return;
  total = expected;
  run.progress.set_text1("Downloading...");
  run.progress.set_text2(fetch_source_text(url));
  run.progress.set_text3("Connecting...");
  run.progress.set_bar1(0, 100);
  start_tick = GetTickCount();
}

void FetchProgress::show(int64_t bytes) {
  if (suppressed)
    return;
  // Every count, for a front end that keeps its own pace (the console's
  // fetch lines); the texts and bars a few times a second.
  run.progress.fetch_bytes(0, bytes);
  DWORD now = GetTickCount();
  if (now == start_tick || now - last_tick < 200)
    return;
  last_tick = now;
  // The rate of this transfer: a continued part came in an earlier one.
  double rate = static_cast<double>(bytes - resumed) / (now - start_tick);
  run.progress.set_text3(fetch_progress_text(bytes, total, rate));
  if (total > 0) {
    run.progress.set_bar1(bytes, total);
    // The bytes of every fetch of the download so far, this one's included.
    if (run.state.download_total > 0)
      run.progress.set_bar2(run.state.download_done, run.state.download_total);
  }
}

void ArchiveCount::reached(int64_t bytes) {
  if (size_ != unknown_size && bytes > size_)
    bytes = size_;
  if (bytes <= counted_)
    return;
  done_ += bytes - counted_;
  counted_ = bytes;
}

namespace {

// The bytes of a partial copy at `local_path` that a fetch may continue:
// its size when it is shorter than the whole, else 0 (nothing, or a file
// that cannot be a piece of it).
int64_t partial_size(const std::string& local_path, int64_t expected_size) {
  if (expected_size <= 0)
    return 0;
  if (is_native_directory(local_path))
    return 0;
  const int64_t size = static_cast<int64_t>(native_file_size(local_path));
  return size < expected_size ? size : 0;
}

void log_resumption(const std::string& url, int64_t asked, int64_t resumed_at) {
  if (resumed_at)
    log(LOG_DETAIL) << "Resuming " << masked_url(url) << " at byte " << resumed_at << end_entry;
  else if (asked)
    log(LOG_DETAIL) << "No resumption of " << masked_url(url) << " at byte " << asked
                    << ": fetching it whole" << end_entry;
}

} // namespace

int get_url_to_file(RunContext& run, const std::string& url, const std::string& local_path,
                    int64_t expected_size, FileCopy* copy, ArchiveCount* tally, ServerBusy* busy,
                    FetchCause* why) {
  log(LOG_DETAIL) << "get_url_to_file " << masked_url(url) << " " << local_path << end_entry;
  show_disk_usage(run);
  FetchProgress progress(run);
  progress.start(url, expected_size);
  PartialCopy partial;
  if (copy) {
    *copy = FileCopy();
    partial = {partial_size(local_path, expected_size), expected_size};
  }
  if (!partial.offset)
    delete_native_file(local_path);

  std::unique_ptr<NetIO> fetcher(NetIO::create_for_url(url, run.questions, partial, busy, why));
  if (!fetcher || !fetcher->is_ready()) {
    log(LOG_DETAIL) << "get_url_to_file failed!" << end_entry;
    return 1;
  }
  const int64_t resumed_at = fetcher->resumed_at;
  log_resumption(url, partial.offset, resumed_at);
  errno = 0;
  FILE* out = open_native_file(local_path, resumed_at ? "ab" : "wb");
  if (!out)
    fatal(run.questions, BoxOwner::wizard, IDS_ERR_OPEN_WRITE, local_path.c_str(),
          error_text(errno).c_str());
  if (fetcher->expected_size)
    progress.total = fetcher->expected_size;
  progress.resumed = resumed_at;
  if (resumed_at && !progress.suppressed)
    run.progress.fetch_resumed(0, resumed_at);

  ArchiveCount own_count(run.state, expected_size > 0 ? expected_size : ArchiveCount::unknown_size);
  ArchiveCount& counted = tally ? *tally : own_count;
  std::unique_ptr<char[]> block(new char[fetch_block_size]);
  int64_t sum = resumed_at;
  counted.reached(sum);
  int count;
  int write_error = 0; // the copy could not be written (a full disk)
  for (;;) {
    progress.show(sum);
    // One byte more than expected is enough for the size check to refuse.
    int length = fetch_block_size;
    if (expected_size > 0 && expected_size - sum + 1 < length)
      length = static_cast<int>(expected_size - sum + 1);
    count = fetcher->read_block(block.get(), length);
    if (count < 0)
      log(LOG_NORMAL) << "Transfer of " << masked_url(url) << " failed after " << sum << " bytes"
                      << end_entry;
    if (count < 1)
      break;
    if (fwrite(block.get(), 1, count, out) != size_t(count)) {
      write_error = errno ? errno : EIO;
      break;
    }
    sum += count;
    counted.reached(sum);
    // More than the caller expects can only be refused by its size check:
    // a peer that never stops sending does not fill the disk first.
    if (expected_size > 0 && sum > expected_size) {
      log(LOG_NORMAL) << "Transfer of " << masked_url(url) << " stopped: more than the "
                      << expected_size << " bytes expected" << end_entry;
      break;
    }
  }
  if (fclose(out) != 0 && !write_error)
    write_error = errno ? errno : EIO;
  if (write_error)
    log(LOG_NORMAL) << "Writing " << local_path << " failed after " << sum
                    << " bytes: " << error_text(write_error) << end_entry;
  if (copy) {
    copy->resumed_from = resumed_at;
    // Only a piece of the resource the caller expects is worth continuing.
    const bool same_resource = !fetcher->expected_size || fetcher->expected_size == expected_size;
    copy->broke_off =
        same_resource && (count < 0 || (count == 0 && fetcher->cut_short()) || write_error != 0);
  }
  const std::string failure = fetcher->transfer_failure;
  if (why && failure.empty() && count < 0)
    *why = fetcher->transfer_cause; // a size check of the caller's may tell more
  if (why && !failure.empty()) {
    *why = fetcher->transfer_cause;
    if (!why->known()) {
      why->kind = FetchCause::broke_off;
      why->detail = failure;
    }
  }
  fetcher.reset();
  show_disk_usage(run);
  if (failure.empty())
    return 0;
  log(LOG_NORMAL) << "Fetch of " << masked_url(url) << " failed: " << failure << end_entry;
  // Only a piece of the resource is kept, for a later fetch to continue.
  if (!(copy && copy->broke_off && sum < expected_size))
    remove(local_path.c_str());
  return 1;
}

namespace {

// The fetch into memory ends with this cause for the user.
struct MemoryFetch {
  const std::string& url;
  FetchCause& cause;

  [[noreturn]] void fail(const std::string& why, FetchCause::Kind kind) {
    cause = cause_of(kind);
    cause.detail = why;
    fail(why);
  }
  [[noreturn]] void fail(const std::string& why) {
    log(LOG_NORMAL) << "Fetch of " << masked_url(url) << " failed: " << why << end_entry;
    throw new Exception(EXCEPTION_WHERE, "Error reading url", APPERR_IO_ERROR);
  }
};

io_stream_memory* fetch_to_memory(RunContext& run, const std::string& url, FetchCause& cause) {
  MemoryFetch fetch{url, cause};
  std::unique_ptr<io_stream_memory> stream(new io_stream_memory());
  log(LOG_DETAIL) << "get_url_to_membuf " << masked_url(url) << end_entry;
  log(LOG_DETAIL) << "getUrlToStream " << masked_url(url) << end_entry;
  FetchProgress progress(run);
  progress.suppressed = source == SOURCE_LOCALDIR;
  progress.start(url, 0);

  std::unique_ptr<NetIO> fetcher(
      NetIO::create_for_url(url, run.questions, PartialCopy(), nullptr, &cause));
  if (!fetcher || !fetcher->is_ready()) {
    log(LOG_DETAIL) << "getUrlToStream failed!" << end_entry;
    throw new Exception(EXCEPTION_WHERE, "Error opening url", APPERR_IO_ERROR);
  }
  const int64_t declared = fetcher->expected_size;
  if (declared > max_memory_fetch_size)
    fetch.fail("its size of " + std::to_string(declared) + " bytes is over the limit of " +
                   std::to_string(max_memory_fetch_size),
               FetchCause::too_large);
  if (declared)
    progress.total = declared;
  std::unique_ptr<char[]> block(new char[fetch_block_size]);
  int64_t total = 0;
  for (;;) {
    progress.show(total);
    int count = fetcher->read_block(block.get(), fetch_block_size);
    // A broken connection after all the declared bytes is still a whole copy.
    if (count < 0 && (declared == 0 || total < declared))
      fetch.fail("the transfer broke off after " + std::to_string(total) + " bytes",
                 FetchCause::broke_off);
    if (count < 1)
      break;
    if (total + count > max_memory_fetch_size)
      fetch.fail("more than the limit of " + std::to_string(max_memory_fetch_size) + " bytes",
                 FetchCause::too_large);
    // A copy that could not be kept whole is no copy.
    if (stream->write(block.get(), count) < count)
      fetch.fail("the copy in memory failed after " + std::to_string(total) + " bytes",
                 FetchCause::broke_off);
    total += count;
  }
  if (!fetcher->transfer_failure.empty()) {
    cause = fetcher->transfer_cause;
    if (!cause.known())
      cause = cause_of(FetchCause::broke_off);
    fetch.fail(fetcher->transfer_failure);
  }
  fetcher.reset();
  if (total < declared)
    fetch.fail("it ended after " + std::to_string(total) + " of " + std::to_string(declared) +
                   " bytes",
               FetchCause::broke_off);
  if (stream->seek(0, SEEK_SET) != 0) {
    log(LOG_DETAIL) << "get_url_to_membuf(): seek (0) failed for membuf!" << end_entry;
    return nullptr;
  }
  return stream.release();
}

} // namespace

io_stream_memory* get_url_to_membuf(RunContext& run, const std::string& url, FetchCause* why) {
  FetchCause cause;
  try {
    return fetch_to_memory(run, url, cause);
  } catch (Exception* e) {
    if (e->error_code() != APPERR_IO_ERROR)
      throw;
    log(LOG_DETAIL) << "get_url_to_membuf failed!" << end_entry;
    if (why)
      *why = cause;
    return nullptr;
  }
}
