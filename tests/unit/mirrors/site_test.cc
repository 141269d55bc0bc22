// Sites: display text, order and identity, the site-list text format, the
// saved choice and the cached list with its dropped-site check.
#include "mirrors_fixture.h"

#include "net/site_config.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "net/settings.h"
#include "string_ids.h"

using fixtures::file_exists;
using fixtures::read_file;
using fixtures::write_file;

typedef MirrorTest Sites;

TEST_F(Sites, DisplayUrlIsSchemeAndHost) {
  struct {
    const char* url;
    const char* display;
  } cases[] = {
      {"http://mirror.example.com/pub/kartova", "http://mirror.example.com"},
      {"ftp://ftp.example.de/", "ftp://ftp.example.de"},
      {"http://mirror.example.com", "http://mirror.example.com"},
      {"http://localhost:8080/kartova", "http://localhost:8080/kartova"}, // no dot
      {"http://127.0.0.1:8080/a/b", "http://127.0.0.1:8080"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MirrorSite(c.url).display_url, c.display) << c.url;
}

TEST_F(Sites, KeyListsHostLabelsFromTheTopDown) {
  EXPECT_EQ(MirrorSite("http://mirror.example.com/kartova").sort_key,
            " com example mirror  http://mirror.example.com/kartova");
  EXPECT_EQ(MirrorSite("ftp://ftp.uni.de/pub").sort_key, "de uni ftp  ftp://ftp.uni.de/pub");
  // Without a dot the display text is the whole url and the key still ends with it.
  EXPECT_EQ(MirrorSite("http://localhost/k").sort_key, "k localhost  http://localhost/k");
  EXPECT_EQ(MirrorSite("").sort_key, "");
}

TEST_F(Sites, GenericDomainsSortBeforeCountryDomains) {
  SiteList list;
  merge_site_list(list, "http://a.example.ru/k;A;Russia;Moscow\n"
                        "http://b.example.de/k;B;Germany;Berlin\n"
                        "http://c.example.org/k;C;World;\n"
                        "ftp://d.example.at/k;D;Austria;Wien\n"
                        "http://e.example.com/k;E;USA;NY\n");
  EXPECT_EQ(urls(list),
            (std::vector<std::string>{"http://e.example.com/k", "http://c.example.org/k",
                                      "ftp://d.example.at/k", "http://b.example.de/k",
                                      "http://a.example.ru/k"}));
}

TEST_F(Sites, SiteListTextFormat) {
  SiteList list;
  merge_site_list(list, "# comment;http://x.example.com/\r\n"
                        "\n"
                        "HTTP://upper.example.com/;ignored;;\n"
                        "gopher://g.example.com/;ignored;;\n"
                        "http://full.example.com/k;Org;Area;Place; with; semicolons\r\n"
                        "ftp://short.example.net/k;OnlyOrg\n"
                        "http://bare.example.org/k"); // last line without LF
  ASSERT_EQ(list.size(), 3u);
  MirrorSite* full = find_site(list, MirrorSite("http://full.example.com/k"));
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->server_name, "Org");
  EXPECT_EQ(full->area, "Area");
  EXPECT_EQ(full->location, "Place; with; semicolons");
  MirrorSite* short_line = find_site(list, MirrorSite("ftp://short.example.net/k"));
  ASSERT_NE(short_line, nullptr);
  EXPECT_EQ(short_line->server_name, "OnlyOrg");
  EXPECT_EQ(short_line->area, "");
  EXPECT_EQ(short_line->location, "");
  EXPECT_NE(find_site(list, MirrorSite("http://bare.example.org/k")), nullptr);

  // The same site again (other letter case) replaces its entry.
  merge_site_list(list, "http://FULL.example.com/K;NewOrg;NewArea;NewPlace\n");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(find_site(list, MirrorSite("http://full.example.com/k"))->server_name, "NewOrg");

  // In list order (com before net); sites without an organisation are left out.
  EXPECT_EQ(site_lines(list, true), "http://FULL.example.com/K;NewOrg;NewArea;NewPlace\n"
                                    "ftp://short.example.net/k;OnlyOrg;;\n");
}

TEST_F(Sites, HttpsLinesAreSitesToo) {
  SiteList list;
  merge_site_list(list, "https://secure.example.com/k;Org;Area;Place\n"
                        "HTTPS://upper.example.com/;ignored;;\n");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].display_url, "https://secure.example.com");
  EXPECT_EQ(site_lines(list, true), "https://secure.example.com/k;Org;Area;Place\n");
}

TEST_F(Sites, SavedChoices) {
  // The default site saved in other letters is the listed default site.
  register_saved_site("HTTP://MIRROR.KARTOVA.ORG/KARTOVA");
  register_saved_site("ftp://FTP.kartova.org/pub/kartova"); // legacy: dropped
  register_saved_site("ftp://ftp.tavisk.ru/");              // legacy
  register_saved_site("ftp://ftp.tavisk.russia.example/k"); // longer host: kept
  register_saved_site("http://own.example.de/k");
  merge_site_list(all_sites, default_site_list());

  EXPECT_EQ(urls(selected_sites), (std::vector<std::string>{"HTTP://MIRROR.KARTOVA.ORG/KARTOVA",
                                                            "ftp://ftp.tavisk.russia.example/k",
                                                            "http://own.example.de/k"}));
  EXPECT_EQ(urls(all_sites),
            (std::vector<std::string>{KARTOVA_DEFAULT_SITE_URL, "http://own.example.de/k",
                                      "ftp://ftp.tavisk.russia.example/k"}));
  EXPECT_EQ(all_sites[0].server_name, KARTOVA_DEFAULT_SITE_NAME);

  // A saved site that is already listed is selected without a second entry.
  register_saved_site(KARTOVA_DEFAULT_SITE_URL);
  EXPECT_EQ(all_sites.size(), 3u);
  EXPECT_EQ(selected_sites.size(), 4u);
}

TEST_F(Sites, LastMirrorSetting) {
  // No setting and no option: the default site.
  SiteSetting().load();
  EXPECT_EQ(urls(selected_sites), std::vector<std::string>{KARTOVA_DEFAULT_SITE_URL});

  clear_sites();
  write_file(in_root("last-mirror"), "http://one.example.com/k\r\n\r\nhttp://two.example.ru/k\n"
                                     "ftp://mirror.kartova.org/old\nhttp://three.example.net/k");
  SiteSetting().load();
  EXPECT_EQ(urls(selected_sites),
            (std::vector<std::string>{"http://one.example.com/k", "http://two.example.ru/k",
                                      "http://three.example.net/k"}));

  // The option "site" wins over the saved choice.
  clear_sites();
  SiteOption.process("http://127.0.0.1:8000/");
  SiteSetting().load();
  EXPECT_EQ(urls(selected_sites), std::vector<std::string>{"http://127.0.0.1:8000/"});
  SiteOption.reset();

  selected_sites = {MirrorSite("http://b.example.com/"), MirrorSite("http://a.example.com/")};
  SiteSetting().save();
  EXPECT_EQ(read_file(in_root("last-mirror")), "http://b.example.com/\nhttp://a.example.com/\n");
}

TEST_F(Sites, RegisteredBetweenConnectionAndSource) {
  const auto& settings = UserSettings::instance().settings();
  auto at = [&](UserSetting* s) { return std::find(settings.begin(), settings.end(), s); };
  ASSERT_NE(at(&site_setting), settings.end());
  EXPECT_EQ(at(&site_setting) - 1, at(&connection_setting));
  EXPECT_EQ(at(&site_setting) + 1, at(&source_setting));
}

TEST_F(Sites, DroppedSitesAndTheRewrittenCache) {
  merge_site_list(all_sites, "http://current.example.com/k;Cur;A;B\n");
  merge_site_list(cached_sites, "http://current.example.com/k;Cur;A;B\n"
                                "http://gone.example.com/k;Gone;C;D\n"
                                "http://gone2.example.ru/k;Gone2;E;F\n");
  register_saved_site("http://gone.example.com/k");
  register_saved_site("http://current.example.com/k");
  register_saved_site("http://GONE2.example.ru/k");
  register_saved_site("http://mine.example.org/k"); // user's own: never reported

  size_t mark = dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries().size();
  EXPECT_TRUE(find_dropped_sites());
  EXPECT_EQ(dropped_text, "http://gone.example.com/k\r\nhttp://gone2.example.ru/k");
  ASSERT_EQ(dropped_sites.size(), 2u);
  EXPECT_EQ(dropped_sites[1].server_name, "Gone2"); // the cached entry
  const auto& entries = dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries();
  ASSERT_GE(entries.size(), mark + 2);
  EXPECT_NE(entries[mark].text.find("Dropped selected mirror: http://gone.example.com/k"),
            std::string::npos);

  std::string head = "# Do not edit - see warning in " KARTOVA_MIRROR_DOC_URL "\n"
                     "http://current.example.com/k;Cur;A;B\n";
  EXPECT_EQ(mirror_cache_text(false), head);
  EXPECT_EQ(mirror_cache_text(true),
            head + "# Following mirrors re-added by setup.exe to warn again about dropped urls.\n"
                   "http://gone.example.com/k;Gone;C;D\nhttp://gone2.example.ru/k;Gone2;E;F\n");

  // Written and read back through the setting files.
  write_mirror_cache(true);
  EXPECT_EQ(read_file(in_root("mirrors-lst")), mirror_cache_text(true));
  std::string text;
  ASSERT_TRUE(read_mirror_cache(text));
  EXPECT_EQ(text, mirror_cache_text(true));

  // Only the current site chosen: nothing dropped.
  selected_sites = {all_sites[0]};
  EXPECT_FALSE(find_dropped_sites());
  EXPECT_TRUE(dropped_sites.empty());
}

TEST_F(Sites, CacheLargerThanOneReadPieceIsReadWhole) {
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "http://m" + std::to_string(i) + ".example.com/k;Org;Area;Place\n";
  write_file(in_root("mirrors-lst"), text);
  std::string read;
  ASSERT_TRUE(read_mirror_cache(read));
  EXPECT_EQ(read, text);
  DeleteFileA(in_root("mirrors-lst").c_str());
  EXPECT_FALSE(read_mirror_cache(read));
}

TEST_F(Sites, MirrorListStringIsTheConfiguredAddress) {
  EXPECT_EQ(load_string(IDS_MIRROR_LST), KARTOVA_MIRROR_LIST_URL);
}

TEST_F(Sites, AddedSitesAreOfferedAgainAndBadLinesSkipped) {
  // No file: nothing offered, nothing written.
  AddedSitesSetting().load();
  EXPECT_TRUE(all_sites.empty());
  AddedSitesSetting().save();
  EXPECT_FALSE(file_exists(in_root("last-added-sites")));

  const std::string long_line = "http://long.example.com/" + std::string(3000, 'x');
  write_file(in_root("last-added-sites"),
             "http://127.0.0.1:41150/one/\r\n\r\n"
             "not a url\n" +
                 long_line +
                 "\n"
                 "http://a;b;c;d\n"
                 "\x01\x02\xff\n"
                 "ftp://files.example.org/k\n"
                 "http://127.0.0.1:41150/one/\n" // twice: once
                 "http://127.0.0.1:41150/two/");
  AddedSitesSetting().load();
  EXPECT_EQ(urls(all_sites),
            (std::vector<std::string>{"ftp://files.example.org/k", "http://127.0.0.1:41150/one/",
                                      "http://127.0.0.1:41150/two/"}));
  EXPECT_TRUE(selected_sites.empty()); // offered, not chosen

  // One more added this run joins them; the file keeps every one.
  remember_added_site(MirrorSite("https://new.example.net/k"));
  remember_added_site(MirrorSite("http://127.0.0.1:41150/two/"));
  AddedSitesSetting().save();
  EXPECT_EQ(read_file(in_root("last-added-sites")),
            "http://127.0.0.1:41150/one/\nftp://files.example.org/k\n"
            "http://127.0.0.1:41150/two/\nhttps://new.example.net/k\n");
}
