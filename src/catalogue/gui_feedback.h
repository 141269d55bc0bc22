// Parse feedback shown on the progress page and in message boxes.
#pragma once

#include "catalogue/ini_feedback.h"

class GuiParseFeedback : public IniParseFeedback {
public:
  ~GuiParseFeedback() override;
  void progress(unsigned long position, unsigned long total) override;
  void show_ini_name(const std::string& name) override;
  void log_detail(const std::string& text) override;
  void warning(const std::string& text) override;
  void error(const std::string& text) override;
};
