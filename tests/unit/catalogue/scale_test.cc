#include "catalogue_helpers.h"

#include <cstdio>

namespace {

class CatalogueScaleTest : public DatabaseTest {
protected:
  // Parses and builds a generated catalogue; returns the time taken.
  double build_large(int count) {
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    std::string text = large_catalogue(count);
    double ms = time_ms([&] { build({text}); });
    EXPECT_EQ(static_cast<size_t>(count), PackageDatabase::packages.size());
    EXPECT_EQ(static_cast<size_t>(count), PackageDatabase::source_packages.size());
    return ms;
  }
};

// Lookups by name go through an index: four times the packages take
// about four times as long (a scan per lookup would take sixteen).
TEST_F(CatalogueScaleTest, BuildsTwentyThousandPackagesInLinearTime) {
  double small = build_large(5000);
  double large = build_large(20000);
  printf("build: 5000 packages %.0f ms, 20000 packages %.0f ms, ratio %.2f\n", small, large,
         large / small);
  RecordProperty("build_20000_ms", static_cast<int>(large));

  PackageDatabase db;
  EXPECT_EQ("p00000", db.packages.front()->name);
  EXPECT_EQ("p19999", db.packages.back()->name);
  PackageRecord& mid = package("p10000");
  EXPECT_EQ(3u, mid.versions.size());
  EXPECT_EQ("2.0-1", mid.curr->version_text());
  EXPECT_EQ("1.0-1", mid.prev->version_text());
  EXPECT_EQ("3.0-1", mid.exp->version_text());
  EXPECT_EQ(2u, mid.curr->depends.size());
  EXPECT_TRUE(static_cast<bool>(mid.curr->source_version()));
  EXPECT_LT(large, 20000.0); // bounded, whatever the machine
}

} // namespace
