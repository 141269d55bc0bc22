#include "catalogue/catalogue_helpers.h"

#include "selection/dependency_check.h"
#include "selection/dependency_order.h"
#include "selection/pick_view.h"

#include <cstdio>
#include <unordered_map>

namespace {

class SelectionScaleTest : public DatabaseTest {};

TEST_F(SelectionScaleTest, TwentyThousandPackagesWithLongChains) {
  const int count = 20000;
  build({large_catalogue(count)});
  PackageDatabase db;
  db.fill_default_categories();
  // Every second package is installed in its previous version.
  for (int i = 0; i < count; i += 2) {
    PackageRecord* pkg = db.packages[i];
    pkg->set_installed(pkg->prev);
    pkg->chosen = pkg->installed;
  }

  PickView view;
  int selected = 0;
  double choose_ms = time_ms([&] {
    view.set_default_trust(TRUST_CURR);
    for (PackageRecord* pkg : db.packages)
      selected += pkg->set_requirements(TRUST_CURR, 0);
  });
  bool met = false;
  double check_ms = time_ms([&] { met = dependencies_met(); });
  EXPECT_GT(selected, count / 2);
  EXPECT_EQ(met, missing_dependencies.empty());

  // Everything installed and staying: the order runs down the whole chain.
  for (PackageRecord* pkg : db.packages) {
    pkg->set_installed(pkg->curr);
    pkg->chosen = pkg->installed;
  }
  double order_ms = 0;
  std::vector<PackageRecord*> order;
  order_ms = time_ms([&] { order = get_dependency_order(); });
  ASSERT_EQ(static_cast<size_t>(count), order.size());
  std::unordered_map<PackageRecord*, size_t> place;
  for (size_t i = 0; i < order.size(); ++i)
    place[order[i]] = i;
  for (int i = 0; i + 2 < count; ++i) // the last two require nothing
    EXPECT_LT(place[db.packages[i + 1]], place[db.packages[i]]) << i;

  printf("20000 packages: trust + requirements %.0f ms (%d selections), check %.0f ms "
         "(%u missing), order %.0f ms\n",
         choose_ms, selected, check_ms, static_cast<unsigned>(missing_dependencies.size()),
         order_ms);
  RecordProperty("requirements_ms", static_cast<int>(choose_ms));
  RecordProperty("check_ms", static_cast<int>(check_ms));
  RecordProperty("order_ms", static_cast<int>(order_ms));
  EXPECT_LT(choose_ms + check_ms + order_ms, 10000.0); // bounded, whatever the machine
}

} // namespace
