// Fetches running at once: a number of streams, each a thread that takes
// the next fetch in turn, and what they share on the progress page, in the
// log and in the questions. No Win32 here (the header is part of the host
// build).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "startup/feedback.h"

class LogBlock;

// Runs body(stream, job) for every job from 0 to jobs - 1, taken in that
// order by `streams` threads (never more threads than jobs); stream is the
// number of the thread, from 0. With one stream the jobs run on the calling
// thread. The first exception a job throws is thrown again once every
// stream has stopped; no job starts after it.
void run_in_streams(int streams, size_t jobs,
                    const std::function<void(int stream, size_t job)>& body);

// The progress page shared by the streams. Each stream reports through its
// own Progress (of()); a stream's first report after the end of its last
// job starts a fetch. The texts and bar 1 of the fetch that started last are
// shown (when it ends, those of the one that started last among the others
// that still run), bars 2 and 3 of every fetch (bar 2 never going back).
// Every report of a stream, and the end of its job, holds the display's
// voice: while a report waits on the page (the Cancel question holds it
// there), the other streams stop at their next report.
class StreamDisplay {
public:
  StreamDisplay(Progress& shown, int streams);
  ~StreamDisplay();
  StreamDisplay(const StreamDisplay&) = delete;
  StreamDisplay& operator=(const StreamDisplay&) = delete;

  Progress& of(int stream);
  // The stream's job ended: its log lines (held in `lines`, if given) go to
  // the log as one block, and the display follows another fetch.
  void ended(int stream, LogBlock* lines);

  // The stream whose texts are shown, -1 for none (for tests).
  int followed() const;

private:
  class StreamProgress;
  friend class StreamProgress;

  // A report of `stream` (under the voice): the first starts its fetch.
  void reported(int stream);

  Progress& shown_;
  mutable std::mutex voice_;
  std::vector<std::unique_ptr<StreamProgress>> streams_;
  int followed_ = -1;
  unsigned long long starts_ = 0; // fetches started so far
  // Bar 2 as last shown.
  long long bar2_done_ = 0, bar2_total_ = 0;
};

// Questions asked one at a time: a question of one stream waits while
// another stream's is up.
class SerialQuestions : public Questions {
public:
  explicit SerialQuestions(Questions& asked) : asked_(asked) {}
  int ask(const Box& box) override;
  int ask_credentials(Credentials which, std::optional<std::string>& user,
                      std::optional<std::string>& password) override;

private:
  Questions& asked_;
  std::recursive_mutex lock_;
};
