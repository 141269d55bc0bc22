// The boxes and prompts on screen: the interactive implementation of the
// engine's Questions (startup/feedback.h).
#pragma once

#include <windows.h>

#include "startup/feedback.h"
#include "startup/unattended.h"

// Shows each box with MessageBoxA: a box that stands over the wizard is
// owned by `owner` (a page, the sheet, or the progress page for a step's
// boxes), one on its own by nothing. A string-table box is logged as "mbox
// <kind>: <text>" first. The user name and password prompts are the
// dialogs 210 (server), 211 (proxy) and 212 (FTP), with no owner.
class WindowQuestions : public Questions {
public:
  explicit WindowQuestions(HWND owner) : owner_(owner) {}
  int ask(const Box& box) override;
  int ask_credentials(Credentials which, std::optional<std::string>& user,
                      std::optional<std::string>& password) override;

private:
  HWND owner_;
};

// The questions a window of the front end asks over itself: on screen over
// `owner`, or answered unattended while unattended_mode is set.
class QuestionsOver : public Questions {
public:
  explicit QuestionsOver(HWND owner) : window_(owner), run_(window_) {}
  int ask(const Box& box) override { return run_.ask(box); }
  int ask_credentials(Credentials which, std::optional<std::string>& user,
                      std::optional<std::string>& password) override {
    return run_.ask_credentials(which, user, password);
  }

private:
  WindowQuestions window_;
  RunQuestions run_;
};
