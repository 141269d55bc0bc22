/*
 * Keeps a list of pointers to the living settings, which enter it in their constructor and leave
 * it in their destructor. Loading and saving walk the list in the order of registration.
 */
#include "startup/user_settings.h"

#include <algorithm>

#include "startup/exception.h"

UserSetting::UserSetting() {
  // The derived part is not built yet, so the registry may store the address here but must not
  // call load or save.
  UserSettings::instance().register_setting(*this);
}

UserSetting::~UserSetting() {
  UserSettings::instance().deregister_setting(*this);
}

UserSettings& UserSettings::instance() {
  // Left on the heap for good, so settings destroyed at program exit can still deregister.
  static UserSettings* registry = new UserSettings;
  return *registry;
}

void UserSettings::register_setting(UserSetting& setting) {
  // Does not look for duplicates: a setting registered twice would be loaded and saved twice.
  settings_.push_back(&setting);
}

void UserSettings::deregister_setting(UserSetting& setting) {
  auto found = std::find(settings_.begin(), settings_.end(), &setting);
  if (found == settings_.end())
    throw new Exception(EXCEPTION_WHERE, "Attempt to deregister non registered setting!",
                        APPERR_LOGIC_ERROR);
  settings_.erase(found);
}

void UserSettings::load_all() {
  for (UserSetting* setting : settings_)
    setting->load();
}

void UserSettings::save_all() {
  for (UserSetting* setting : settings_)
    setting->save();
}
