#include <gtest/gtest.h>

#include "dialog_ids.h"
#include "startup/state.h"
#include "ui/page_rules.h"
#include "ui/threebar_messages.h"

namespace {

// A drive letter and colon are not enough: "C:Kartova" is relative to the current directory of
// drive C, and "\\Kartova" lacks a drive. The 0xC4 byte must not count as a drive letter.
TEST(RootChecks, AbsoluteRootNeedsDriveColonAndSeparator) {
  struct Case {
    const char* root;
    bool absolute;
  } cases[] = {
      {"C:\\Kartova", true}, {"c:/kartova", true}, {"Z:\\", true},     {"C:", false},
      {"C:Kartova", false},  {"\\Kartova", false}, {"Kartova", false}, {"1:\\x", false},
      {"\xc4:\\x", false},   {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(root_is_absolute(c.root), c.absolute) << c.root;
}

TEST(RootChecks, DriveTopIsOnlySeparatorsAfterTheDrive) {
  struct Case {
    const char* root;
    bool top;
  } cases[] = {
      {"C:\\", true},   {"C:\\\\", true},   {"C:/", true},      {"C:/\\", true},
      {"C:\\a", false}, {"C:\\a\\", false}, {"C:\\a b", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(root_is_drive_top(c.root), c.top) << c.root;
}

// The last colon is the separator, so "[::1]:3128" keeps its bracketed address whole. An accepted
// value can still leave the port alone, as "host:http" does, while an oversized number clamps to
// the largest 32-bit int.
TEST(ProxyOption, HostAndPortSplitAtTheLastColon) {
  struct Case {
    const char* value;
    bool taken;
    const char* host;
    int port;
  } cases[] = {
      {"proxy.example:8080", true, "proxy.example", 8080},
      {"[::1]:3128", true, "[::1]", 3128},
      {"host:12ab", true, "host", 12},
      {"host:http", true, "host", 7}, // not a number: the port stays
      {"host", false, "old", 7},      // no colon
      {"host:", false, "old", 7},     // colon last
      {":8080", false, "old", 7},     // colon first
      {"", false, "old", 7},
      {"h:99999999999", true, "h", 2147483647},
  };
  for (const Case& c : cases) {
    // These starting values show up in the expected results whenever a rejected option must leave
    // both outputs untouched.
    std::string host = "old";
    int port = 7;
    EXPECT_EQ(parse_proxy_option(c.value, host, port), c.taken) << c.value;
    EXPECT_EQ(host, c.host) << c.value;
    EXPECT_EQ(port, c.port) << c.value;
  }
}

TEST(PageFlow, SourceOptionsWinOverTheSavedChoice) {
  struct Case {
    bool download, local_install, network_install;
    int saved, shown;
  };
  const Case cases[] = {
      {false, false, false, 0, SOURCE_NETINST},
      {false, false, false, SOURCE_LOCALDIR, SOURCE_LOCALDIR},
      {true, false, false, SOURCE_NETINST, SOURCE_DOWNLOAD},
      {true, true, false, SOURCE_NETINST, SOURCE_DOWNLOAD},
      {false, true, false, SOURCE_DOWNLOAD, SOURCE_LOCALDIR},
      // A saved "Install" would make a run with a site install nothing.
      {false, false, true, SOURCE_LOCALDIR, SOURCE_NETINST},
      {false, false, true, SOURCE_DOWNLOAD, SOURCE_NETINST},
      {true, false, true, SOURCE_LOCALDIR, SOURCE_DOWNLOAD},
  };
  for (const Case& c : cases)
    EXPECT_EQ(initial_source(c.download, c.local_install, c.network_install, c.saved), c.shown)
        << c.download << c.local_install << c.network_install << " saved " << c.saved;
  EXPECT_STREQ(source_log_name(SOURCE_DOWNLOAD), "download");
  EXPECT_STREQ(source_log_name(SOURCE_NETINST), "network install");
  EXPECT_STREQ(source_log_name(SOURCE_LOCALDIR), "from cwd");
  EXPECT_STREQ(source_log_name(0), "from cwd");
}

// In property-sheet terms 0 accepts the activation and -1 refuses it, so answers 0 and -1 swap
// meaning here. Only -2 also ends unattended mode; 216 passes through unchanged.
TEST(PageFlow, UnattendedAnswersBecomeSheetMoves) {
  struct Case {
    int answer;
    int result;
    bool still_unattended;
  } cases[] = {{-2, 0, false}, {-1, 0, true}, {0, -1, true}, {216, 216, true}};
  for (const Case& c : cases) {
    bool unattended = true;
    EXPECT_EQ(unattended_activation_result(c.answer, unattended), c.result) << c.answer;
    EXPECT_EQ(unattended, c.still_unattended) << c.answer;
  }
}

TEST(PageFlow, AfterTheCatalogueAndThePackageChoice) {
  EXPECT_EQ(catalogue_done_page(1, true, SOURCE_NETINST), IDD_EXPRESS);
  EXPECT_EQ(catalogue_done_page(1, false, SOURCE_LOCALDIR), IDD_CHOOSE);
  EXPECT_EQ(catalogue_done_page(0, true, SOURCE_LOCALDIR), IDD_SOURCE);
  EXPECT_EQ(catalogue_done_page(0, false, SOURCE_NETINST), IDD_SITE);
  EXPECT_EQ(catalogue_done_page(0, false, SOURCE_DOWNLOAD), IDD_SITE);
  EXPECT_EQ(download_or_install_task(SOURCE_LOCALDIR), APP_START_INSTALL);
  EXPECT_EQ(download_or_install_task(SOURCE_NETINST), APP_START_DOWNLOAD);
  EXPECT_EQ(download_or_install_task(SOURCE_DOWNLOAD), APP_START_DOWNLOAD);
}

} // namespace

#include "ui/threebar.h"

namespace {

// 2 of 3 gives 66, not 67. The byte counts in the billions need 64-bit arithmetic, and a zero
// total yields 0 instead of a division by zero.
TEST(Progress, PercentIsTruncatedTowardZero) {
  EXPECT_EQ(progress_percent(0, 100), 0);
  EXPECT_EQ(progress_percent(1, 3), 33);
  EXPECT_EQ(progress_percent(2, 3), 66);
  EXPECT_EQ(progress_percent(100, 100), 100);
  EXPECT_EQ(progress_percent(4000000000LL, 8000000000LL), 50);
  EXPECT_EQ(progress_percent(5, 0), 0);
}

} // namespace
