// The pages' words for what the engine names in English (for its log and
// tests): column titles, views, actions, error texts, from the string table.
#pragma once

#include <string>

class PackageRecord;

// A chooser column by its model title ("Category", "Bin?", ...).
const std::string& column_title_text(const std::string& title);
// A category line's name: the root's ("All") in the pages' words.
const std::string& category_name_text(const std::string& name, int depth);
// A view by its mode (PickView::ViewMode).
const std::string& view_name_text(int mode);
// A category's action (ACTION_DEFAULT .. ACTION_UNINSTALL).
const std::string& category_action_text(int action);
// What the "New" cell shows: the chosen version, or the action's word.
std::string action_caption_text(const PackageRecord& pkg);
// The words the "New" column may show other than versions (for its width).
const std::string* action_caption_words(int* count);
