#include "catalogue/catalogue_helpers.h"

#include "selection/dependency_check.h"
#include "ui/express_package.h"

namespace {

class ExpressSelectionTest : public DatabaseTest {
protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    missing_dependencies.clear();
    current_trust = 0;
  }
};

// The express page follows requirements of requirements until none is missing.
TEST_F(ExpressSelectionTest, ChoosesRequirementsOfRequirements) {
  build({"setup-timestamp: 1\n\n@ app\nversion: 1\nrequires: mid\ninstall: app-1.tar.bz2 1\n\n"
         "@ mid\nversion: 1\nrequires: base\ninstall: mid-1.tar.bz2 1\n\n"
         "@ base\nversion: 1\ninstall: base-1.tar.bz2 1\n"});
  package("app").chosen = package("app").curr;
  select_all_missing_dependencies();
  EXPECT_TRUE(dependencies_met());
  EXPECT_TRUE(package("base").chosen == package("base").curr);
}

// A required package whose only version is experimental has no default
// version under the current trust: choosing it changes nothing, and the
// page must go on instead of choosing for ever.
TEST_F(ExpressSelectionTest, StopsWhenChoosingNoLongerHelps) {
  build({"setup-timestamp: 1\n\n@ app\nversion: 1\nrequires: lib\ninstall: app-1.tar.bz2 1\n\n"
         "@ lib\n[test]\nversion: 2\ninstall: lib-2.tar.bz2 1\n"});
  package("app").chosen = package("app").curr;
  select_all_missing_dependencies();
  EXPECT_FALSE(dependencies_met());
  EXPECT_FALSE(package("lib").chosen);
}

} // namespace
