// What the engine tells and asks while it works, as interfaces the front end
// implements: the engine (catalogue/, net/, install/) reports and asks
// through these and never draws or decides for the user. No window code
// here (the header is part of the host build).
#pragma once

#include <optional>
#include <string>

// What a step shows while it runs: the three text lines, the label of bar 1
// and the three bars of the progress page. Bars take a count done out of a
// total (the front end shows the percentage).
class Progress {
public:
  virtual ~Progress() = default;
  virtual void set_text1(const std::string& text) = 0;        // what is being done
  virtual void set_text2(const std::string& text) = 0;        // the package or file set
  virtual void set_text3(const std::string& text) = 0;        // the single file or detail
  virtual void set_text4(const std::string& text) = 0;        // the label of bar 1
  virtual void set_bar1(long long done, long long total) = 0; // the current item
  // The whole task; its percentage is also shown in the wizard's caption.
  virtual void set_bar2(long long done, long long total) = 0;
  virtual void set_bar3(long long done, long long total) = 0; // disk use

  // Each archive fetch of the download step on its own, for a front end
  // that lists every fetch at once (the wizard follows one through the
  // texts and bars above and ignores these). `stream` numbers the fetches
  // that run at once, from 0; `failure` is empty when the archive came.
  virtual void fetch_started(int /*stream*/, const std::string& /*name*/, long long /*size*/) {}
  virtual void fetch_bytes(int /*stream*/, long long /*done*/) {}
  virtual void fetch_ended(int /*stream*/, const std::string& /*failure*/) {}
  // The fetch continues a partial copy: its first `offset` bytes came in an
  // earlier transfer (they are in fetch_bytes' counts, not in its rate).
  virtual void fetch_resumed(int /*stream*/, long long /*offset*/) {}
  // The install and the post-install scripts: item `number` (from 1) of
  // `total` begins (a package, a script).
  virtual void step_item(int /*number*/, int /*total*/) {}
};

// The button sets and answers of a box, with the values of MessageBoxA's
// MB_* and ID* constants (ui/boxes.cc checks that they agree): engine code
// may pass either.
namespace box {
enum Buttons : unsigned {
  ok = 0,
  ok_cancel = 1,
  abort_retry_ignore = 2,
  yes_no_cancel = 3,
  yes_no = 4,
  retry_cancel = 5,
  buttons_mask = 0xF,
};
enum Answer : int {
  answer_ok = 1,
  cancel = 2,
  abort = 3,
  retry = 4,
  ignore = 5,
  yes = 6,
  no = 7,
};
} // namespace box

// Where a box stands: over the window of whoever runs the work (the wizard:
// the page that asks, or the progress page for a step's box), or on its own.
enum class BoxOwner { wizard, none };

// One message box.
struct Box {
  std::string text; // logged; also shown unless `shown` says more
  // The text on screen when it says more than the logged one (the cause of
  // a failure and what the user can do); empty: `text`.
  std::string shown;
  std::string caption; // empty: the system's default caption
  unsigned type = 0;   // MessageBoxA type: buttons, icon, default button, modality
  // The string-table boxes' kind ("note", "yesno", "fatal"), logged as
  // "mbox <kind>: <text>" before the box is shown; boxes without one log
  // nothing themselves when shown.
  const char* kind = nullptr;
  int string_id = 0; // the string-table entry of the text, 0 for a fixed text
  BoxOwner owner = BoxOwner::none;
  const char* cancel_label = nullptr; // another text for the Cancel button
};

// Whose user name and password a prompt asks for.
enum class Credentials { proxy, server, ftp };

// The name of a prompt in the log: "Proxy", "Server" or "FTP".
inline const char* credentials_name(Credentials which) {
  switch (which) {
  case Credentials::proxy:
    return "Proxy";
  case Credentials::server:
    return "Server";
  default:
    return "FTP";
  }
}

// What a step asks: the front end puts it on screen, or answers it by a
// rule when nobody watches.
class Questions {
public:
  virtual ~Questions() = default;
  // The button pressed (a box::Answer).
  virtual int ask(const Box& box) = 0;
  // The user name and password prompt, opened with the values given: 0
  // after OK (both set, the password possibly empty), 1 after Cancel, 2
  // when no prompt was shown, -1 when it could not be shown.
  virtual int ask_credentials(Credentials which, std::optional<std::string>& user,
                              std::optional<std::string>& password) = 0;
};
