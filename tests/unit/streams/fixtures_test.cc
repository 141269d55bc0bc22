// The test fixtures themselves: what a crashed run left behind is never
// taken up by a later fixture.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "streams/fixtures.h"
#include "support/temp_dir.h"

namespace {

// The same name with its trailing count one higher: the name the fixture
// takes next.
std::string next_name(const std::string& name) {
  size_t digits = name.find_last_not_of("0123456789") + 1;
  return name.substr(0, digits) + std::to_string(std::stoi(name.substr(digits)) + 1);
}

TEST(TestFixtures, RefuseADirectoryOrKeyThatExistsAlready) {
  // A leftover under the name a fixture is about to take (as a crashed run
  // whose process id came back would have left it) is refused, not used.
  std::string left;
  {
    TempDir dir("fixture_refusal");
    left = dir.path();
  }
  CreateDirectoryA(left.c_str(), nullptr);
  write_file(left + "\\leftover", "x");
  EXPECT_THROW(TempDir("fixture_refusal"), std::runtime_error);
  TempDir::remove_tree(left);

  std::string next;
  {
    fixtures::TempDir dir;
    next = next_name(dir.path());
  }
  CreateDirectoryA(next.c_str(), nullptr);
  write_file(next + "\\leftover", "x");
  EXPECT_THROW(fixtures::TempDir(), std::runtime_error);
  fixtures::remove_tree(next);

  const std::string saved = mount_key_product;
  {
    fixtures::PrivateMounts mounts;
    next = "Software\\Tavisk\\" + next_name(mount_key_product);
  }
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, (next + "\\mounts v2\\/").c_str(), 0,
                                           nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  RegCloseKey(key);
  EXPECT_THROW(fixtures::PrivateMounts(), std::runtime_error);
  EXPECT_EQ(saved, mount_key_product);
  fixtures::delete_key_tree(HKEY_CURRENT_USER, next);
}

} // namespace
