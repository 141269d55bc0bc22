#include "install/fetch_streams.h"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "startup/log.h"

void run_in_streams(int streams, size_t jobs,
                    const std::function<void(int stream, size_t job)>& body) {
  // Zero or negative streams count as one, and 4 streams for 2 jobs give 2 threads. No jobs give
  // 0, and the loop below then runs nothing.
  const size_t wanted = streams < 1 ? 1 : std::min<size_t>(static_cast<size_t>(streams), jobs);
  if (wanted <= 1) {
    for (size_t job = 0; job < jobs; ++job)
      body(0, job);
    return;
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_lock;
  std::exception_ptr error;
  auto stream_body = [&](int stream) {
    while (!failed) {
      // The atomic increment gives each number to one stream only; a number past the end stops the
      // stream.
      const size_t job = next++;
      if (job >= jobs)
        return;
      try {
        body(stream, job);
      } catch (...) {
        // An exception that left a thread would end the program, so the first is kept for the
        // caller. Jobs already running in other streams go on to their end.
        std::lock_guard<std::mutex> guard(error_lock);
        if (!error)
          error = std::current_exception();
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (size_t stream = 0; stream < wanted; ++stream) {
    try {
      threads.emplace_back(stream_body, static_cast<int>(stream));
    } catch (const std::system_error&) {
      break; // fewer threads than asked for: those there are share the jobs
    }
  }
  // When not even one thread could be started, the calling thread does all the jobs as stream 0.
  if (threads.empty())
    stream_body(0);
  // The threads use this function's locals by reference, so they must have ended before it returns
  // or throws.
  for (std::thread& thread : threads)
    thread.join();
  if (error)
    std::rethrow_exception(error);
}

namespace {
// What the page logs when a report reaches it (the lines of the Cancel
// question) is not the fetch's own: it stays out of the fetch's block.
struct ToPage {
  ToPage() : outside(LogSingleton::get_instance()) {}
  OutsideBlock outside;
};
} // namespace

// What one stream reports: kept, and passed on while its fetch is followed.
class StreamDisplay::StreamProgress : public Progress {
public:
  StreamProgress(StreamDisplay& display, int stream) : display_(display), stream_(stream) {}

  void set_text1(const std::string& text) override { set_text(0, text); }
  void set_text2(const std::string& text) override { set_text(1, text); }
  void set_text3(const std::string& text) override { set_text(2, text); }
  void set_text4(const std::string& text) override {
    std::lock_guard<std::mutex> guard(display_.voice_);
    display_.reported(stream_);
    ToPage page;
    display_.shown_.set_text4(text);
  }
  void set_bar1(long long done, long long total) override {
    std::lock_guard<std::mutex> guard(display_.voice_);
    display_.reported(stream_);
    bar1_done_ = done;
    bar1_total_ = total;
    ToPage page;
    if (display_.followed_ == stream_)
      display_.shown_.set_bar1(done, total);
  }
  void set_bar2(long long done, long long total) override {
    std::lock_guard<std::mutex> guard(display_.voice_);
    display_.reported(stream_);
    // Each stream reads the run's count before it has the voice: one that
    // read it before another's report must not take the bar back.
    if (total == display_.bar2_total_ && done < display_.bar2_done_)
      return;
    display_.bar2_done_ = done;
    display_.bar2_total_ = total;
    ToPage page;
    display_.shown_.set_bar2(done, total);
  }
  void set_bar3(long long done, long long total) override {
    std::lock_guard<std::mutex> guard(display_.voice_);
    display_.reported(stream_);
    ToPage page;
    display_.shown_.set_bar3(done, total);
  }

  void fetch_started(int, const std::string& name, long long size) override {
    std::lock_guard<std::mutex> guard(display_.voice_);
    display_.reported(stream_);
    ToPage page;
    display_.shown_.fetch_started(stream_, name, size);
  }
  void fetch_bytes(int, long long done) override {
    std::lock_guard<std::mutex> guard(display_.voice_);
    display_.reported(stream_);
    ToPage page;
    display_.shown_.fetch_bytes(stream_, done);
  }
  void fetch_ended(int, const std::string& failure) override {
    std::lock_guard<std::mutex> guard(display_.voice_);
    display_.reported(stream_);
    ToPage page;
    display_.shown_.fetch_ended(stream_, failure);
  }

  void fetch_resumed(int, long long offset) override {
    std::lock_guard<std::mutex> guard(display_.voice_);
    display_.reported(stream_);
    ToPage page;
    display_.shown_.fetch_resumed(stream_, offset);
  }

  // Puts what this stream last reported on the page (under the voice).
  void show_all() {
    Progress& shown = display_.shown_;
    shown.set_text1(texts_[0]);
    shown.set_text2(texts_[1]);
    shown.set_text3(texts_[2]);
    shown.set_bar1(bar1_done_, bar1_total_);
  }

  bool running = false;
  unsigned long long start_number = 0;

private:
  void set_text(int index, const std::string& text) {
    std::lock_guard<std::mutex> guard(display_.voice_);
    display_.reported(stream_);
    texts_[index] = text;
    if (display_.followed_ != stream_)
      return;
    ToPage page;
    Progress& shown = display_.shown_;
    if (index == 0)
      shown.set_text1(text);
    else if (index == 1)
      shown.set_text2(text);
    else
      shown.set_text3(text);
  }

  StreamDisplay& display_;
  const int stream_;
  std::string texts_[3];
  long long bar1_done_ = 0, bar1_total_ = 100;
};

StreamDisplay::StreamDisplay(Progress& shown, int streams) : shown_(shown) {
  for (int stream = 0; stream < streams; ++stream)
    streams_.emplace_back(new StreamProgress(*this, stream));
}

StreamDisplay::~StreamDisplay() = default;

Progress& StreamDisplay::of(int stream) {
  return *streams_.at(static_cast<size_t>(stream));
}

void StreamDisplay::reported(int stream) {
  // The caller must hold the voice already: the mutex is not recursive, and locking it here would
  // hang.
  StreamProgress& progress = *streams_[static_cast<size_t>(stream)];
  if (progress.running)
    return;
  progress.running = true;
  progress.start_number = ++starts_;
  followed_ = stream;
}

void StreamDisplay::ended(int stream, LogBlock* lines) {
  std::lock_guard<std::mutex> guard(voice_);
  if (lines)
    lines->close();
  streams_.at(static_cast<size_t>(stream))->running = false;
  if (followed_ != stream)
    return;
  // If streams 0, 1 and 2 started as numbers 1, 2 and 3 and stream 2 ends, stream 1 is followed
  // next. With none running, followed_ becomes -1 and the page keeps its last texts.
  int latest = -1;
  for (size_t other = 0; other < streams_.size(); ++other)
    if (streams_[other]->running &&
        (latest < 0 || streams_[other]->start_number > streams_[latest]->start_number))
      latest = static_cast<int>(other);
  followed_ = latest;
  ToPage page;
  if (latest >= 0)
    streams_[latest]->show_all();
}

int StreamDisplay::followed() const {
  std::lock_guard<std::mutex> guard(voice_);
  return followed_;
}

int SerialQuestions::ask(const Box& box) {
  // The mutex is recursive, so a thread that already holds it can ask again without blocking
  // itself.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return asked_.ask(box);
}

int SerialQuestions::ask_credentials(Credentials which, std::optional<std::string>& user,
                                     std::optional<std::string>& password) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return asked_.ask_credentials(which, user, password);
}
