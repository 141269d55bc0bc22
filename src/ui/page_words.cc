#include "ui/page_words.h"

#include <map>

#include "catalogue/package_db.h"
#include "resource.h"
#include "selection/pick_view.h"
#include "startup/msg.h"

namespace {

// Each string is loaded once: the list paints these words in every row.
const std::string& text_of(int string_id) {
  static std::map<int, std::string> loaded;
  auto found = loaded.find(string_id);
  if (found == loaded.end())
    found = loaded.emplace(string_id, load_string(string_id)).first;
  return found->second;
}

struct Word {
  const char* english;
  int string_id;
};

const Word column_words[] = {
    {"Category", IDS_COL_CATEGORY}, {"Current", IDS_COL_CURRENT},
    {"New", IDS_COL_NEW},           {"Bin?", IDS_COL_BIN},
    {"Src?", IDS_COL_SRC},          {"Categories", IDS_COL_CATEGORIES},
    {"Size", IDS_COL_SIZE},         {"Package", IDS_COL_PACKAGE},
};

const Word caption_words[] = {
    {"Uninstall", IDS_ACTION_UNINSTALL}, {"Skip", IDS_CAPTION_SKIP},
    {"Reinstall", IDS_ACTION_REINSTALL}, {"Retrieve", IDS_CAPTION_RETRIEVE},
    {"Source", IDS_CAPTION_SOURCE},      {"Keep", IDS_CAPTION_KEEP},
};

int word_id(const Word* words, size_t count, const std::string& english) {
  for (size_t i = 0; i < count; ++i)
    if (english == words[i].english)
      return words[i].string_id;
  return 0;
}

} // namespace

const std::string& column_title_text(const std::string& title) {
  int id = word_id(column_words, sizeof column_words / sizeof column_words[0], title);
  return id ? text_of(id) : title;
}

const std::string& category_name_text(const std::string& name, int depth) {
  return depth == 0 ? text_of(IDS_ROOT_CATEGORY) : name;
}

const std::string& view_name_text(int mode) {
  switch (mode) {
  case PickView::VIEW_FULL:
    return text_of(IDS_VIEW_FULL);
  case PickView::VIEW_PARTIAL:
    return text_of(IDS_VIEW_PARTIAL);
  case PickView::VIEW_UPTODATE:
    return text_of(IDS_VIEW_UPTODATE);
  case PickView::VIEW_NOTINSTALLED:
    return text_of(IDS_VIEW_NOTINSTALLED);
  case PickView::VIEW_CATEGORY:
    return text_of(IDS_VIEW_CATEGORY);
  default: {
    static const std::string none;
    return none;
  }
  }
}

const std::string& category_action_text(int action) {
  static const int ids[] = {IDS_ACTION_DEFAULT, IDS_ACTION_INSTALL, IDS_ACTION_REINSTALL,
                            IDS_ACTION_UNINSTALL};
  return text_of(ids[action >= 0 && action < 4 ? action : 0]);
}

std::string action_caption_text(const PackageRecord& pkg) {
  std::string caption = pkg.action_caption();
  // A chosen version other than the installed one is shown by its text.
  if (pkg.chosen && pkg.chosen != pkg.installed)
    return caption;
  int id = word_id(caption_words, sizeof caption_words / sizeof caption_words[0], caption);
  return id ? text_of(id) : caption;
}

const std::string* action_caption_words(int* count) {
  static std::string words[sizeof caption_words / sizeof caption_words[0]];
  *count = static_cast<int>(sizeof caption_words / sizeof caption_words[0]);
  for (int i = 0; i < *count; ++i)
    words[i] = text_of(caption_words[i].string_id);
  return words;
}
