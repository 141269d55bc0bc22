// Persisted user choices: each setting is a static object that registers
// itself here and is loaded before the wizard starts and saved after it ends.
#pragma once

#include <string>
#include <vector>

class UserSetting {
public:
  UserSetting();          // registers with UserSettings::instance()
  virtual ~UserSetting(); // deregisters
  virtual void load() = 0;
  virtual void save() = 0;

  UserSetting(const UserSetting&) = delete;
  UserSetting& operator=(const UserSetting&) = delete;
};

class UserSettings {
public:
  // The registry, created on first use (before the first setting registers,
  // whatever the order of static construction); never destroyed.
  static UserSettings& instance();

  void register_setting(UserSetting& setting);
  // Throws Exception* (code 3) when the setting is not registered.
  void deregister_setting(UserSetting& setting);
  void load_all();
  void save_all();
  const std::vector<UserSetting*>& settings() const { return settings_; }

private:
  std::vector<UserSetting*> settings_;
};
