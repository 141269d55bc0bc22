// A run context for tests of the engine's steps without a window: what a
// step shows and asks is recorded instead of drawn.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "startup/run_state.h"
#include "startup/unattended.h"

// The latest of each text and bar a step reported, how often, and every
// report in order.
class RecordingProgress : public Progress {
public:
  struct Bar {
    long long done = 0, total = 0;
    int reports = 0;
    std::vector<std::pair<long long, long long>> history; // (done, total)
  };
  std::string text[4]; // text1 to text4
  Bar bar[3];          // bar1 to bar3
  // Every text reported, in order: (0 for text1 .. 3 for text4, the text).
  std::vector<std::pair<int, std::string>> text_history;

  void set_text1(const std::string& t) override { record(0, t); }
  void set_text2(const std::string& t) override { record(1, t); }
  void set_text3(const std::string& t) override { record(2, t); }
  void set_text4(const std::string& t) override { record(3, t); }
  void set_bar1(long long done, long long total) override { record(bar[0], done, total); }
  void set_bar2(long long done, long long total) override { record(bar[1], done, total); }
  void set_bar3(long long done, long long total) override { record(bar[2], done, total); }

  // Every fetch report, in order, as "<stream> started NAME SIZE",
  // "<stream> bytes N" or "<stream> ended [FAILURE]".
  std::vector<std::string> fetches;
  void fetch_started(int stream, const std::string& name, long long size) override {
    fetches.push_back(std::to_string(stream) + " started " + name + " " + std::to_string(size));
  }
  void fetch_bytes(int stream, long long done) override {
    fetches.push_back(std::to_string(stream) + " bytes " + std::to_string(done));
  }
  void fetch_ended(int stream, const std::string& failure) override {
    fetches.push_back(std::to_string(stream) + " ended" + (failure.empty() ? "" : " " + failure));
  }

private:
  void record(int line, const std::string& t) {
    text[line] = t;
    text_history.emplace_back(line, t);
  }
  static void record(Bar& bar, long long done, long long total) {
    bar.done = done;
    bar.total = total;
    ++bar.reports;
    bar.history.emplace_back(done, total);
  }
};

// Every box and prompt asked, in order. Boxes are answered by `answer`;
// without one a box with only an OK button gets OK and any other question
// fails the test (and gets Cancel). Prompts are answered 2 (none shown).
class RecordingQuestions : public Questions {
public:
  std::vector<Box> asked;
  std::vector<Credentials> prompts;
  std::function<int(const Box&)> answer;

  int ask(const Box& box) override {
    asked.push_back(box);
    if (answer)
      return answer(box);
    if ((box.type & box::buttons_mask) == box::ok)
      return box::answer_ok;
    ADD_FAILURE() << "unexpected question: " << box.text;
    return box::cancel;
  }
  int ask_credentials(Credentials which, std::optional<std::string>&,
                      std::optional<std::string>&) override {
    prompts.push_back(which);
    return 2;
  }
};

// One run: its state and the context a step is given. Its questions reach
// `questions` while unattended_mode is clear; while it is set they get the
// unattended answers (and log lines), as in the program.
struct RecordingRun {
  RecordingProgress progress;
  RecordingQuestions questions;
  RunQuestions picked{questions};
  RunState state;
  RunContext context{progress, picked, state};
};
