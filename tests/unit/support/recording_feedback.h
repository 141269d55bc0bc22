// A run context for tests of the engine's steps without a window: what a
// step shows is recorded instead of drawn.
#pragma once

#include <string>

#include "startup/run_state.h"

// The latest of each text and bar a step reported, and how often.
class RecordingProgress : public Progress {
public:
  struct Bar {
    long long done = 0, total = 0;
    int reports = 0;
  };
  std::string text[4]; // text1 to text4
  Bar bar[3];          // bar1 to bar3

  void set_text1(const std::string& t) override { text[0] = t; }
  void set_text2(const std::string& t) override { text[1] = t; }
  void set_text3(const std::string& t) override { text[2] = t; }
  void set_text4(const std::string& t) override { text[3] = t; }
  void set_bar1(long long done, long long total) override { record(bar[0], done, total); }
  void set_bar2(long long done, long long total) override { record(bar[1], done, total); }
  void set_bar3(long long done, long long total) override { record(bar[2], done, total); }

private:
  static void record(Bar& bar, long long done, long long total) {
    bar.done = done;
    bar.total = total;
    ++bar.reports;
  }
};

// One run: its state and the context a step is given.
struct RecordingRun {
  RecordingProgress progress;
  RunState state;
  RunContext context{progress, state};
};
