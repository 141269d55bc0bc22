// The feedback of a catalogue step's parses: progress through the run's
// Progress, warnings and errors as boxes.
#pragma once

#include "catalogue/ini_feedback.h"
#include "startup/run_state.h"

class RunParseFeedback : public IniParseFeedback {
public:
  explicit RunParseFeedback(RunContext& run) : run_(run) {}
  // Gives bar 1 its "Package:" label back.
  ~RunParseFeedback() override;
  void progress(unsigned long position, unsigned long total) override;
  void show_ini_name(const std::string& name) override;
  void log_detail(const std::string& text) override;
  void warning(const std::string& text) override;
  void error(const std::string& text) override;

private:
  RunContext& run_;
};
