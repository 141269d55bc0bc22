// What the engine tells and asks while it works, as interfaces the front end
// implements: the engine (catalogue/, net/, install/) reports and asks
// through these and never draws or decides for the user. No window code
// here (the header is part of the host build).
#pragma once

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
};
