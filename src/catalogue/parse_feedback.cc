/*
 * Passes what an ini parse reports on to the run: position and file name to its progress, details
 * to the log, warnings and errors to boxes with a single OK button.
 */
#include "catalogue/parse_feedback.h"

#include <windows.h>

#include "startup/log.h"
#include "startup/msg.h"

RunParseFeedback::~RunParseFeedback() {
  run_.progress.set_text4("Package:");
}

void RunParseFeedback::progress(unsigned long position, unsigned long total) {
  // A total of 0 leaves bar 1 as it was.
  if (total != 0)
    run_.progress.set_bar1(position, total);
}

void RunParseFeedback::show_ini_name(const std::string& name) {
  run_.progress.set_text1("Parsing ini file \"" + name + "\"");
}

void RunParseFeedback::log_detail(const std::string& text) {
  log(LOG_DETAIL) << text << end_entry;
}

void RunParseFeedback::warning(const std::string& text) {
  plain_box(run_.questions, BoxOwner::none, text, "Warning", MB_OK);
}

void RunParseFeedback::error(const std::string& text) {
  plain_box(run_.questions, BoxOwner::none, text, "Parse Errors", MB_OK);
}
