#include "catalogue/catalogue_helpers.h"

#include "selection/dependency_check.h"
#include "selection/package_request.h"

namespace {

class PackageRequestTest : public DatabaseTest {
protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    missing_dependencies.clear();
    current_trust = 0;
    installed("old", "1.0");
    build({"setup-timestamp: 1\n\n" + pkg("base", "Base", "lib") + pkg("lib", "Libs", "") +
           pkg("app", "Devel", "lib tool") + pkg("tool", "Devel", "") + pkg("doc", "Doc", "") +
           pkg("needs-old", "Utils", "old") + pkg("old", "Utils", "", "2.0") +
           "@ src-only\ncategory: Utils\n[prev]\nversion: 0.1\ninstall: s-0.1.tar.bz2 1\n\n"});
  }
  static std::string pkg(const std::string& name, const std::string& category,
                         const std::string& requires, const std::string& version = "1.0") {
    std::string text = "@ " + name + "\ncategory: " + category + "\nversion: " + version +
                       "\ninstall: " + name + "-" + version + ".tar.bz2 10\n";
    if (!requires.empty())
    text += "requires: " + requires + "\n";
    return text + "\n";
  }
  // "name version" of every chosen package, "+" when its archive is picked.
  static std::vector<std::string> chosen() {
    std::vector<std::string> out;
    for (PackageRecord* p : PackageDatabase().packages)
      if (p->chosen)
        out.push_back(p->name + " " + p->chosen->version_text() + (p->chosen->picked ? "+" : ""));
    return out;
  }
};

typedef std::vector<std::string> Names;

TEST_F(PackageRequestTest, TheRequestOnTopOfTheDefaultChoice) {
  struct Case {
    const char* what;
    PackageRequest request;
    Names chosen;
  };
  const Names defaults = {"base 1.0+", "lib 1.0+", "old 2.0+"};
  const Case cases[] = {
      {"nothing asked", {}, defaults},
      {"a package and what it requires",
       {{"app"}, {}, {}},
       {"app 1.0+", "base 1.0+", "lib 1.0+", "old 2.0+", "tool 1.0+"}},
      {"names in any case, listed twice",
       {{"DOC", "doc"}, {}, {}},
       {"base 1.0+", "doc 1.0+", "lib 1.0+", "old 2.0+"}},
      {"a category",
       {{}, {}, {"devel"}},
       {"app 1.0+", "base 1.0+", "lib 1.0+", "old 2.0+", "tool 1.0+"}},
      {"an installed package removed", {{}, {"old"}, {}}, {"base 1.0+", "lib 1.0+"}},
      {"a removal beside its category",
       {{}, {"tool"}, {"Utils"}},
       {"base 1.0+", "lib 1.0+", "needs-old 1.0+", "old 2.0+"}},
      {"a Base package that is not installed, left out", {{}, {"base"}, {}}, {"old 2.0+"}},
  };
  for (const Case& c : cases) {
    SetUp();
    ChoiceResult result = make_unattended_choice(c.request, TRUST_CURR);
    EXPECT_TRUE(result.ok()) << c.what << ": " << (result.ok() ? "" : result.errors[0]);
    EXPECT_EQ(c.chosen, chosen()) << c.what;
    EXPECT_TRUE(dependencies_met()) << c.what;
  }
}

TEST_F(PackageRequestTest, RefusedRequestsNameTheCulpritAndChangeNothing) {
  struct Case {
    PackageRequest request;
    const char* error;
  };
  const Case cases[] = {
      {{{"app", "ghost"}, {}, {}}, "No catalogue has package ghost (--packages)"},
      {{{}, {}, {"Devel", "Nope"}}, "No catalogue has category Nope (--categories)"},
      {{{}, {"phantom"}, {}},
       "No package phantom to remove (--remove-packages): it is neither installed nor in a "
       "catalogue"},
      {{{"app"}, {"app"}, {}}, "Package app is named both to install and to remove"},
      {{{"src-only"}, {}, {}}, "Package src-only has no current version to install (--packages)"},
      // Required by a package named, and by one the default choice has.
      {{{"needs-old"}, {"old"}, {}},
       "Package old cannot be removed (--remove-packages): required by needs-old"},
      {{{}, {"lib"}, {}}, "Package lib cannot be removed (--remove-packages): required by base"},
  };
  for (const Case& c : cases) {
    SetUp();
    size_t mark = log_mark();
    ChoiceResult result = make_unattended_choice(c.request, TRUST_CURR);
    ASSERT_FALSE(result.ok()) << c.error;
    EXPECT_EQ(Names{c.error}, result.errors);
    EXPECT_TRUE(has_line(log_since(mark), c.error)) << c.error;
  }
  // A name that is not known leaves the choice as it was.
  SetUp();
  make_unattended_choice({}, TRUST_CURR);
  Names before = chosen();
  EXPECT_FALSE(apply_package_request({{"app", "ghost"}, {"old"}, {"Devel"}}, TRUST_CURR).ok());
  EXPECT_EQ(before, chosen());
}

TEST(PackageRequestList, SplitsAtCommas) {
  EXPECT_EQ((Names{"a", "b", "c d"}), split_list(" a,b ,, c d ,"));
  EXPECT_EQ(Names{}, split_list(""));
  EXPECT_EQ(Names{}, split_list(" , "));
}

} // namespace
