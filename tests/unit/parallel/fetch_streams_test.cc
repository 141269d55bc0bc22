// The streams of parallel fetches: how many run at once and in what order,
// which fetch the progress page follows, and that a report held on the
// page stops every stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "install/fetch_streams.h"
#include "startup/log.h"
#include "support/recording_feedback.h"

namespace {

using namespace std::chrono_literals;

// Counts the jobs running at once; each job waits (a little while at most)
// until `wanted` run together or no more are to come, so that overlapping
// is seen, not hoped for.
struct Overlap {
  Overlap(int together, size_t all) : wanted(together), jobs(all) {}
  void job() {
    std::unique_lock<std::mutex> guard(lock);
    int now = ++running;
    ++started;
    most = std::max(most, now);
    changed.notify_all();
    changed.wait_for(guard, 2s, [&] { return running >= wanted || started == jobs; });
    --running;
  }
  const int wanted;
  const size_t jobs;
  std::mutex lock;
  std::condition_variable changed;
  int running = 0, most = 0;
  size_t started = 0;
};

TEST(RunInStreams, RunsEveryJobOnceWithNoMoreStreamsAtOnceThanGiven) {
  struct Case {
    int streams;
    size_t jobs;
    int expected_most;
  };
  for (const Case& c : {Case{4, 12, 4}, Case{3, 2, 2}, Case{16, 5, 5}, Case{2, 9, 2}}) {
    Overlap overlap(c.expected_most, c.jobs);
    std::mutex lock;
    std::multiset<size_t> done;
    std::set<int> streams;
    run_in_streams(c.streams, c.jobs, [&](int stream, size_t job) {
      overlap.job();
      std::lock_guard<std::mutex> guard(lock);
      done.insert(job);
      streams.insert(stream);
    });
    EXPECT_EQ(overlap.most, c.expected_most) << c.streams << " streams, " << c.jobs << " jobs";
    std::multiset<size_t> all;
    for (size_t job = 0; job < c.jobs; ++job)
      all.insert(job);
    EXPECT_EQ(done, all);
    EXPECT_LE(streams.size(), size_t(c.expected_most));
    EXPECT_GE(*streams.begin(), 0);
    EXPECT_LT(*streams.rbegin(), c.expected_most);
  }
}

TEST(RunInStreams, JobsStartInTheirOrderAndOneStreamIsTheCallingThread) {
  // Taken in order: when a job starts, all jobs before it have been taken,
  // and all of those but the ones the other streams hold have ended.
  const int streams = 3;
  const size_t jobs = 60;
  std::mutex lock;
  std::vector<bool> ended(jobs, false);
  run_in_streams(streams, jobs, [&](int, size_t job) {
    {
      std::lock_guard<std::mutex> guard(lock);
      size_t before = std::count(ended.begin(), ended.begin() + job, true);
      EXPECT_GE(before + streams - 1, job) << "job " << job << " started early";
    }
    std::this_thread::sleep_for(std::chrono::microseconds(job % 7 * 100));
    std::lock_guard<std::mutex> guard(lock);
    ended[job] = true;
  });

  std::vector<size_t> order;
  const std::thread::id caller = std::this_thread::get_id();
  run_in_streams(1, 5, [&](int stream, size_t job) {
    EXPECT_EQ(stream, 0);
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(job);
  });
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

TEST(RunInStreams, AFailedJobStopsTheOthersAndItsExceptionComesOut) {
  std::atomic<int> ran{0};
  try {
    run_in_streams(3, 1000, [&](int, size_t job) {
      ++ran;
      if (job == 5)
        throw new std::runtime_error("job 5");
      std::this_thread::sleep_for(1ms);
    });
    ADD_FAILURE() << "no exception";
  } catch (std::runtime_error* e) {
    EXPECT_STREQ(e->what(), "job 5");
    delete e;
  }
  EXPECT_LT(ran, 20) << "jobs went on after the failure";
}

// One fetch's first reports, as get_url_to_file makes them.
void start_fetch(Progress& progress, const std::string& name) {
  progress.set_text1("Downloading...");
  progress.set_text2(name + " from site");
  progress.set_text3("Connecting...");
  progress.set_bar1(0, 100);
}

TEST(StreamDisplay, ShowsTheFetchStartedLastAndThenTheLatestOfThoseStillRunning) {
  RecordingProgress shown;
  StreamDisplay display(shown, 3);
  start_fetch(display.of(0), "a");
  start_fetch(display.of(1), "b");
  display.of(0).set_text3("10 %  a");
  display.of(0).set_bar1(10, 100);
  EXPECT_EQ(shown.text[1], "b from site");
  EXPECT_EQ(shown.text[2], "Connecting...") << "a's detail is not shown over b's";
  EXPECT_EQ(shown.bar[0].done, 0);
  // Bars 2 and 3 of every fetch.
  display.of(0).set_bar2(30, 100);
  EXPECT_EQ(shown.bar[1].done, 30);
  display.of(0).set_bar3(7, 100);
  EXPECT_EQ(shown.bar[2].done, 7);

  start_fetch(display.of(2), "c");
  EXPECT_EQ(display.followed(), 2);
  display.of(1).set_text3("50 %  b");
  display.ended(1, nullptr); // not followed: nothing changes
  EXPECT_EQ(shown.text[1], "c from site");
  display.ended(2, nullptr); // back to a, the latest still running, as it was
  EXPECT_EQ(display.followed(), 0);
  EXPECT_EQ(shown.text[1], "a from site");
  EXPECT_EQ(shown.text[2], "10 %  a");
  EXPECT_EQ(shown.bar[0].done, 10);
  display.ended(0, nullptr);
  EXPECT_EQ(display.followed(), -1);
  // A stream's next job is a new fetch, followed at its first report.
  start_fetch(display.of(1), "d");
  EXPECT_EQ(display.followed(), 1);
  EXPECT_EQ(shown.text[1], "d from site");
}

// A front end that lists every fetch gets each stream's own, followed or
// not, with the stream's number.
TEST(StreamDisplay, PassesEveryFetchOnWithItsStream) {
  RecordingProgress shown;
  StreamDisplay display(shown, 2);
  display.of(0).fetch_started(0, "a.tar.bz2", 300);
  display.of(1).fetch_started(0, "b.tar.bz2", 500);
  display.of(0).fetch_bytes(0, 100);
  display.of(1).fetch_ended(0, "no chosen site delivered it");
  display.of(0).fetch_ended(0, "");
  EXPECT_EQ(shown.fetches, (std::vector<std::string>{
                               "0 started a.tar.bz2 300", "1 started b.tar.bz2 500", "0 bytes 100",
                               "1 ended no chosen site delivered it", "0 ended"}));
}

// Each stream reads the run's count before it reports it: a stream that
// read it before another stream's later report does not take bar 2 back.
TEST(StreamDisplay, Bar2NeverGoesBack) {
  RecordingProgress shown;
  StreamDisplay display(shown, 2);
  display.of(0).set_bar2(60, 100);
  display.of(1).set_bar2(50, 100);
  EXPECT_EQ(shown.bar[1].done, 60);
  display.of(1).set_bar2(70, 100);
  EXPECT_EQ(shown.bar[1].done, 70);
}

// A page whose bar-2 report is held until released, as the progress page
// holds a report while its Cancel question is up.
class HeldPage : public RecordingProgress {
public:
  void set_bar2(long long done, long long total) override {
    std::unique_lock<std::mutex> guard(lock);
    reports_seen++;
    changed.notify_all();
    changed.wait(guard, [&] { return !holding; });
    RecordingProgress::set_bar2(done, total);
  }
  void release() {
    std::lock_guard<std::mutex> guard(lock);
    holding = false;
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  bool holding = true;
  int reports_seen = 0;
};

TEST(StreamDisplay, AReportHeldOnThePageStopsTheOtherStreamsAtTheirNextReport) {
  HeldPage page;
  StreamDisplay display(page, 3);
  std::atomic<int> passed{0};
  std::thread held([&] {
    display.of(0).set_bar2(1, 10);
    ++passed;
  });
  {
    std::unique_lock<std::mutex> guard(page.lock);
    ASSERT_TRUE(page.changed.wait_for(guard, 5s, [&] { return page.reports_seen == 1; }));
  }
  std::thread other([&] {
    display.of(1).set_text3("detail");
    ++passed;
  });
  std::thread ending([&] {
    display.ended(2, nullptr);
    ++passed;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(passed, 0) << "a stream went on while a report was held";
  page.release();
  held.join();
  other.join();
  ending.join();
  EXPECT_EQ(passed, 3);
}

// A page that logs a line when it is given a detail text, as the progress
// page logs the lines of its Cancel question when a report reaches it.
class LoggingPage : public RecordingProgress {
public:
  void set_text3(const std::string& text) override {
    log(LOG_DETAIL) << "page: " << text << end_entry;
  }
};

TEST(StreamDisplay, WhatThePageLogsOnAReportStaysOutOfTheFetchsBlock) {
  const LogFile& logged = dynamic_cast<const LogFile&>(LogSingleton::get_instance());
  LoggingPage page;
  StreamDisplay display(page, 2);
  {
    LogBlock lines(LogSingleton::get_instance());
    log(LOG_DETAIL) << "fetch line" << end_entry;
    display.of(0).set_text3("detail");
    ASSERT_FALSE(logged.entries().empty()) << "held in the fetch's block";
    EXPECT_EQ(logged.entries().back().text, "page: detail") << "held in the fetch's block";
    display.ended(0, &lines);
  }
  EXPECT_EQ(logged.entries().back().text, "fetch line");
}

// Questions that fail the test when two are up at once.
class OverlapQuestions : public RecordingQuestions {
public:
  int ask_credentials(Credentials which, std::optional<std::string>& user,
                      std::optional<std::string>& password) override {
    EXPECT_EQ(++up, 1) << "two prompts at once";
    std::this_thread::sleep_for(5ms);
    --up;
    return RecordingQuestions::ask_credentials(which, user, password);
  }
  std::atomic<int> up{0};
};

TEST(SerialQuestions, PromptsOfStreamsComeOneAtATime) {
  OverlapQuestions asked;
  SerialQuestions serial(asked);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int n = 0; n < 5; ++n) {
        std::optional<std::string> user, password;
        EXPECT_EQ(serial.ask_credentials(Credentials::server, user, password), 2);
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(asked.prompts.size(), 20u);
}

} // namespace
