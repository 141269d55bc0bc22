/*
 * Passes what the catalogue parser reports to the progress page, the log and message boxes.
 * Destroying the object sets the page's fourth text to "Package:".
 */
#include "catalogue/gui_feedback.h"

#include "startup/log.h"
#include "startup/msg.h"
#include "ui/threebar.h"

GuiParseFeedback::~GuiParseFeedback() {
  progress_page.set_text4("Package:");
}

void GuiParseFeedback::progress(unsigned long position, unsigned long total) {
  // Without a total there is no share to show, so the bar stays as it is.
  if (total != 0)
    progress_page.set_bar1(position, total);
}

void GuiParseFeedback::show_ini_name(const std::string& name) {
  progress_page.set_text1("Parsing ini file \"" + name + "\"");
}

void GuiParseFeedback::log_detail(const std::string& text) {
  log(LOG_DETAIL) << text << end_entry;
}

void GuiParseFeedback::warning(const std::string& text) {
  show_box(nullptr, text, "Warning", MB_OK);
}

void GuiParseFeedback::error(const std::string& text) {
  show_box(nullptr, text, "Parse Errors", MB_OK);
}
