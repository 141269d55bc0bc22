// The answers of a run that nobody watches, in one place: an unattended run
// (option -q, the express install, a page passing itself over) shows no
// box and no prompt. Every box is logged and answered so that no data is
// lost and no run waits for ever; a prompt for a user name and password is
// logged and its fetch fails.
#pragma once

#include "startup/feedback.h"

// The answer an unattended run gives to the string-table box `string_id`
// (0 for a fixed text) asked with the buttons of `type`: the ones below by
// name, any other one the safe default for its buttons (OK, else No,
// Cancel or Abort).
int unattended_answer_for(int string_id, unsigned type);

// Logs each box as "mbox <kind, or else caption>: <text>" and answers it by
// unattended_answer_for; logs each prompt as "<Proxy|Server|FTP>
// authentication required; unattended mode, the fetch fails" and answers 2.
class UnattendedQuestions : public Questions {
public:
  int ask(const Box& box) override;
  int ask_credentials(Credentials which, std::optional<std::string>& user,
                      std::optional<std::string>& password) override;
};

// The questions of a run: each goes to `interactive` while unattended_mode
// is clear and to the unattended answers while it is set, as the mode is
// when it is asked (the express page clears it during a run).
class RunQuestions : public Questions {
public:
  explicit RunQuestions(Questions& interactive) : interactive_(interactive) {}
  int ask(const Box& box) override;
  int ask_credentials(Credentials which, std::optional<std::string>& user,
                      std::optional<std::string>& password) override;

private:
  Questions& interactive_;
  UnattendedQuestions unattended_;
};
