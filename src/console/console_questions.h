// The questions of setup-cli.exe: every box gets the unattended answer (and
// is logged as in an unattended run); an error box is also shown on the
// console. A user name and password prompt is read from the console, the
// password without echo, when standard input is a console; otherwise it
// fails as in an unattended run.
#pragma once

#include "startup/unattended.h"

class ConsoleProgress;

class ConsoleQuestions : public Questions {
public:
  explicit ConsoleQuestions(ConsoleProgress& out) : out_(out) {}
  int ask(const Box& box) override;
  int ask_credentials(Credentials which, std::optional<std::string>& user,
                      std::optional<std::string>& password) override;

private:
  ConsoleProgress& out_;
  UnattendedQuestions unattended_;
};
