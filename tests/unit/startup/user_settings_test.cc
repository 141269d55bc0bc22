/*
 * Checks that settings join the program-wide registry on construction and leave it on destruction,
 * and that a registry loads and saves them in registration order. The test setting appends its
 * calls to a shared trace string, so their order can be compared as one text.
 */
#include <gtest/gtest.h>

#include <string>

#include "startup/exception.h"
#include "startup/user_settings.h"

namespace {
class RecordingSetting : public UserSetting {
public:
  RecordingSetting(std::string& trace, const char* name) : trace_(trace), name_(name) {}
  void load() override { trace_ += std::string("load ") + name_ + ";"; }
  void save() override { trace_ += std::string("save ") + name_ + ";"; }

private:
  // Held by reference, so the string must outlive the setting.
  std::string& trace_;
  const char* name_;
};

TEST(UserSettings, SettingsRegisterThemselvesAndRunInRegistrationOrder) {
  std::string trace;
  size_t before = UserSettings::instance().settings().size();
  {
    RecordingSetting first(trace, "a"), second(trace, "b");
    EXPECT_EQ(UserSettings::instance().settings().size(), before + 2);
    EXPECT_EQ(UserSettings::instance().settings()[before], &first);

    UserSettings registry; // a private registry, to leave the program's settings alone
    registry.register_setting(first);
    registry.register_setting(second);
    registry.load_all();
    registry.save_all();
    EXPECT_EQ(trace, "load a;load b;save a;save b;");

    registry.deregister_setting(first);
    // Removing a setting twice must throw, and the exception arrives as a pointer.
    try {
      registry.deregister_setting(first);
      ADD_FAILURE() << "second deregistration accepted";
    } catch (Exception* e) {
      EXPECT_STREQ(e->what(), "Attempt to deregister non registered setting!");
      EXPECT_EQ(e->error_code(), 3);
    }
    trace.clear();
    registry.load_all();
    EXPECT_EQ(trace, "load b;");
  }
  // Both settings left scope above, so their destructors must have taken them out again.
  EXPECT_EQ(UserSettings::instance().settings().size(), before);
}
} // namespace
