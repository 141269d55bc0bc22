/*
 * Times three steps of package selection on generated catalogues: the default trust with its
 * requirements, the dependency check and the dependency order. One run fills the shared package
 * database, marks half of the packages as installed for the first two steps, then marks all of
 * them for the third. The test runs 5000 and 20000 packages, prints the ratios between the two
 * sizes and bounds the summed time of the larger run.
 */
#include "catalogue/catalogue_helpers.h"

#include "selection/dependency_check.h"
#include "selection/dependency_order.h"
#include "selection/pick_view.h"

#include <cstdio>
#include <unordered_map>

namespace {

class SelectionScaleTest : public DatabaseTest {
protected:
  struct Timings {
    double choose_ms, check_ms, order_ms;
  };

  // The chooser's start (default trust, requirements of every package), the
  // dependency check and the post-install order over `count` packages.
  Timings run(int count) {
    // The database is reached through static members, so the second run has to drop the packages
    // of the first before it builds its own.
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    build({large_catalogue(count)});
    PackageDatabase db;
    db.fill_default_categories();
    // Every second package is installed in its previous version.
    for (int i = 0; i < count; i += 2) {
      PackageRecord* pkg = db.packages[i];
      pkg->set_installed(pkg->prev);
      pkg->chosen = pkg->installed;
    }

    Timings t;
    PickView view;
    int selected = 0;
    t.choose_ms = time_ms([&] {
      view.set_default_trust(TRUST_CURR);
      for (PackageRecord* pkg : db.packages)
        selected += pkg->set_requirements(TRUST_CURR, 0);
    });
    bool met = false;
    t.check_ms = time_ms([&] { met = dependencies_met(); });
    EXPECT_GT(selected, count / 2);
    // The result has to agree with the list the check leaves behind: true exactly when nothing is
    // missing, whichever of the two this catalogue yields.
    EXPECT_EQ(met, missing_dependencies.empty());

    // Everything installed and staying: the order runs down the whole chain.
    for (PackageRecord* pkg : db.packages) {
      pkg->set_installed(pkg->curr);
      pkg->chosen = pkg->installed;
    }
    std::vector<PackageRecord*> order;
    t.order_ms = time_ms([&] { order = get_dependency_order(); });
    EXPECT_EQ(static_cast<size_t>(count), order.size());
    std::unordered_map<PackageRecord*, size_t> place;
    for (size_t i = 0; i < order.size(); ++i)
      place[order[i]] = i;
    // A package is placed after its next neighbour. For 5000 packages i ends at 4997, which
    // compares packages 4998 and 4997.
    for (int i = 0; i + 2 < count; ++i) // the last two require nothing
      EXPECT_LT(place[db.packages[i + 1]], place[db.packages[i]]) << i;

    printf("%d packages: trust + requirements %.0f ms (%d selections), check %.0f ms "
           "(%u missing), order %.0f ms\n",
           count, t.choose_ms, selected, t.check_ms,
           static_cast<unsigned>(missing_dependencies.size()), t.order_ms);
    // The list outlives this run and its size is printed just above, so it is emptied only here.
    missing_dependencies.clear();
    return t;
  }
};

TEST_F(SelectionScaleTest, TwentyThousandPackagesWithLongChains) {
  Timings small = run(5000);
  Timings large = run(20000);
  printf("ratios 20000/5000: requirements %.2f, check %.2f, order %.2f\n",
         large.choose_ms / small.choose_ms, large.check_ms / small.check_ms,
         large.order_ms / small.order_ms);
  RecordProperty("requirements_ms", static_cast<int>(large.choose_ms));
  RecordProperty("check_ms", static_cast<int>(large.check_ms));
  RecordProperty("order_ms", static_cast<int>(large.order_ms));
  EXPECT_LT(large.choose_ms + large.check_ms + large.order_ms, 10000.0); // bounded anywhere
}

} // namespace
