// The download worker's body against sites that are local directories
// (read by the file fetcher), with the package cache in a private directory.
#include "download_support.h"

#include <cctype>
#include <cstring>

#include "catalogue/frxpackage.h"
#include "catalogue/package_db.h"
#include "catalogue/cache.h"
#include "install/download.h"
#include "net/connection.h"
#include "net/geturl.h"
#include "net/site.h"
#include "net/test_peers.h"
#include "resource.h"
#include "startup/options.h"
#include "streams/url_escape.h"
#include "support/ansi.h"
#include "support/recording_feedback.h"

#include <map>

namespace {

class Download : public CacheTest {
protected:
  Download() : CacheTest("download") {}
  void SetUp() override {
    CacheTest::SetUp();
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    unattended_mode = true;
    source = SOURCE_NETINST;
    exit_msg = 0;
    site1_ = tmp_.file("site1");
    site2_ = tmp_.file("site2");
    CreateDirectoryA(site1_.c_str(), nullptr);
    CreateDirectoryA(site2_.c_str(), nullptr);
    selected_sites = {MirrorSite(site1_), MirrorSite(site2_)};
  }
  void TearDown() override {
    selected_sites.clear();
    PackageDatabase::clear_all();
    unattended_mode = false;
    source = 0;
    exit_msg = 0;
    CacheTest::TearDown();
  }

  // Where a download from `site` lands in the cache. The sites here are
  // native paths of letters, digits, "_", "-" and "." between ":" and "\\",
  // so the site's directory is the path with those two escaped.
  std::string landed(const std::string& site, const std::string& canonical) const {
    // For example, site C:\t\site1 and foo.tar.gz give local_dir + "/C%3a%5ct%5csite1/foo.tar.gz".
    // Any other character fails the test with a message naming the site, which is easier to trace
    // than a path that merely does not match.
    std::string escaped;
    for (char c : site) {
      if (c == ':')
        escaped += "%3a";
      else if (c == '\\')
        escaped += "%5c";
      else if (isalnum(static_cast<unsigned char>(c)) || strchr("_-.", c))
        escaped += c;
      else
        ADD_FAILURE() << "a site path this test cannot escape: " << site;
    }
    return local_dir + "/" + escaped + "/" + canonical;
  }
  // A package whose chosen version has one archive.
  static PackageRecord& package(const std::string& name, const packagesource& archive,
                                bool picked) {
    // The records outlive this local object: they stay reachable through any PackageDatabase until
    // clear_all, so the reference returned here is good only until then.
    PackageDatabase db;
    PackageRecord* record = db.add_package(new PackageRecord(name));
    VersionRef v(new frxpackage(name, 0));
    v->set_version_text("1.0");
    v->archives.push_back(archive);
    // Being chosen is not enough to be downloaded. A version with picked false is passed over,
    // which the tests use for package "c".
    v->picked = picked;
    record->add_version(v);
    record->chosen = v;
    return *record;
  }
  // Gives the package's chosen version a source version with one archive.
  static packagesource& add_source(PackageRecord& record, const packagesource& archive,
                                   bool picked) {
    // The record must already have a chosen version, as package() gives it. The source package is
    // named after it, "b" giving "b-src", and is tied to the version by that name.
    PackageDatabase db;
    PackageRecord* src = db.add_source_package(new PackageRecord(record.name + "-src"));
    VersionRef v(new frxpackage(src->name, 1));
    v->set_version_text("1.0");
    v->archives.push_back(archive);
    v->picked = picked;
    src->add_version(v);
    record.chosen->set_source_spec(DependencySpec(src->name));
    // Reached through the link just set, so callers watch the very archive the download pass works
    // on and not the copy passed in.
    return record.chosen->source_version()->archives.front();
  }

  std::string site1_, site2_;
  RecordingRun run;
};

TEST_F(Download, CachedArchiveIsNotFetched) {
  put_file(in_cache("foo-1.0.tar.gz"), "abc");
  // The site holds no such file, so success can come only from the cached copy; the log check
  // below also rules out an attempted fetch.
  packagesource archive = make_archive("foo-1.0.tar.gz", 3, {site1_});
  size_t mark = log_mark();
  EXPECT_EQ(0, download_archive(run.context, archive));
  EXPECT_EQ("file://" + local_dir + "/foo-1.0.tar.gz", archive.cached());
  EXPECT_FALSE(logged_since(mark, "get_url_to_file " + site1_ + "/foo-1.0.tar.gz " +
                                      landed(site1_, "foo-1.0.tar.gz") + ".tmp"));
}

TEST_F(Download, WrongSizeFromFirstSiteFallsBackToNextSite) {
  // Four bytes against an expected three make the first site's file unacceptable, while the second
  // site's file has the right length and different content, so the bytes read back tell which one
  // was kept.
  put_file(site1_ + "\\rel\\foo-1.0.tar.gz", "abcd");
  put_file(site2_ + "\\rel\\foo-1.0.tar.gz", "xyz");
  packagesource archive = make_archive("rel/foo-1.0.tar.gz", 3, {site1_, site2_});
  const std::string first = landed(site1_, "rel/foo-1.0.tar.gz");
  const std::string second = landed(site2_, "rel/foo-1.0.tar.gz");
  size_t mark = log_mark();

  EXPECT_EQ(0, download_archive(run.context, archive));
  EXPECT_TRUE(logged_since(mark, "Download " + first + " wrong size (4 actual vs 3 expected)"));
  // Neither the final name nor the temporary one may survive a rejected download. A wrong-sized
  // file left under the final name would be found by the next cache lookup and treated as a
  // corrupt package.
  EXPECT_FALSE(file_exists(first));
  EXPECT_FALSE(file_exists(first + ".tmp"));
  EXPECT_TRUE(logged_since(mark, "Downloaded " + second));
  EXPECT_EQ("xyz", read_file(second));
  EXPECT_FALSE(file_exists(second + ".tmp"));
  EXPECT_EQ("file://" + second, archive.cached());
}

TEST_F(Download, LeftoverPartialCopyIsReplaced) {
  put_file(site1_ + "\\foo-1.0.tar.gz", "new");
  packagesource archive = make_archive("foo-1.0.tar.gz", 3, {site1_});
  const std::string final_path = landed(site1_, "foo-1.0.tar.gz");
  // The leftover is longer than the new file, so appending to it or writing over its start without
  // truncating would leave the wrong content. Writing it also creates the site's directory in the
  // cache beforehand.
  put_file(final_path + ".tmp", "partial copy from an earlier run");
  EXPECT_EQ(0, download_archive(run.context, archive));
  EXPECT_EQ("new", read_file(final_path));
  EXPECT_FALSE(file_exists(final_path + ".tmp"));
}

// Each fetch is told as it starts and ends, with the reason of a failure
// (each site tried and what went wrong there);
// an archive in the cache is no fetch.
TEST_F(Download, FetchesAreToldWithTheirOutcome) {
  put_file(site1_ + "\\rel\\foo-1.0.tar.gz", "abc");
  put_file(in_cache("cached-1.0.tar.gz"), "abc");
  packagesource fetched = make_archive("rel/foo-1.0.tar.gz", 3, {site1_});
  packagesource missing = make_archive("rel/bar-1.0.tar.gz", 3, {site1_, site2_});
  packagesource cached = make_archive("cached-1.0.tar.gz", 3, {site1_});
  packagesource refused = make_archive("../evil.tar.gz", 3, {site1_});
  for (packagesource* archive : {&fetched, &missing, &cached, &refused})
    download_archive(run.context, *archive);
  const std::vector<std::string> expected = {
      "0 started foo-1.0.tar.gz 3",
      "0 ended",
      "0 started bar-1.0.tar.gz 3",
      "0 ended not delivered by " + site1_ + ": the fetch failed; " + site2_ + ": the fetch failed",
      "0 started evil.tar.gz 3",
      "0 ended refused: " + canonical_refusal("../evil.tar.gz"),
  };
  std::vector<std::string> told;
  for (const std::string& event : run.progress.fetches)
    if (event.find(" bytes ") == std::string::npos)
      told.push_back(event);
  EXPECT_EQ(told, expected);
}

TEST_F(Download, NoSiteDeliveringIsOneFailure) {
  packagesource archive = make_archive("foo-1.0.tar.gz", 3, {site1_, site2_});
  // The result counts archives and not attempts: two sites fail here, yet the answer is 1.
  EXPECT_EQ(1, download_archive(run.context, archive));
  EXPECT_TRUE(archive.cached().empty());
  EXPECT_FALSE(file_exists(landed(site1_, "foo-1.0.tar.gz")));
  EXPECT_FALSE(file_exists(landed(site2_, "foo-1.0.tar.gz")));
}

// A site whose catalogue was read earlier in the run but that is no longer
// chosen is not asked; the chosen ones are, in the archive's order.
TEST_F(Download, OnlyTheSitesChosenForThisPassAreAsked) {
  put_file(site1_ + "\\foo-1.0.tar.gz", "one");
  put_file(site2_ + "\\foo-1.0.tar.gz", "two");
  struct Case {
    std::vector<std::string> chosen;
    int from; // the site whose copy is in the cache afterwards: 1, 2, or 0 for none
  } cases[] = {
      {{site1_, site2_}, 1},
      {{site2_}, 2},
      {{site2_, site1_}, 1},
      {{}, 0},
  };
  for (const Case& c : cases) {
    TempDir::remove_tree(local_dir);
    CreateDirectoryA(local_dir.c_str(), nullptr);
    selected_sites.clear();
    for (const std::string& site : c.chosen)
      selected_sites.push_back(MirrorSite(site));
    packagesource archive = make_archive("foo-1.0.tar.gz", 3, {site1_, site2_});
    EXPECT_EQ(c.from ? 0 : 1, download_archive(run.context, archive)) << c.from;
    EXPECT_EQ(c.from == 1, file_exists(landed(site1_, "foo-1.0.tar.gz"))) << c.from;
    EXPECT_EQ(c.from == 2, file_exists(landed(site2_, "foo-1.0.tar.gz"))) << c.from;
  }
}

TEST_F(Download, ArchivePathLeavingTheCacheIsRefused) {
  // The site offers a file for each path; none of them may be written.
  put_file(tmp_.file("evil.tar.gz"), "abc");
  put_file(site1_ + "\\evil.tar.gz", "abc");
  // From <tmp>/cache/<site>, two steps up lead to <tmp>, so the first two paths would land exactly
  // on this file if they were joined unchecked. The third names it outright, and the last two are
  // rooted or relative to a drive.
  const std::string outside = tmp_.file("written.tar.gz");
  const std::string paths[] = {"../../written.tar.gz", "..\\..\\written.tar.gz", outside,
                               "/written.tar.gz", "C:written.tar.gz"};
  for (const std::string& path : paths) {
    packagesource archive = make_archive(path, 3, {site1_});
    size_t mark = log_mark();
    EXPECT_EQ(1, download_archive(run.context, archive)) << path;
    EXPECT_TRUE(logged_since(mark, "Refused archive " + path +
                                       ": its path leaves the local package directory"))
        << path;
    EXPECT_FALSE(file_exists(outside)) << path;
    EXPECT_FALSE(file_exists(outside + ".tmp")) << path;
    EXPECT_TRUE(archive.cached().empty()) << path;
  }
}

// A path part Windows takes for a device cannot be made in the cache; such
// an archive is refused like one that leaves it, and the others still come.
TEST_F(Download, ArchivePathNamingADeviceIsRefusedAndTheRestDownloads) {
  put_file(site1_ + "\\good-1.0.tar.gz", "abc");
  PackageRecord& good = package("good", make_archive("good-1.0.tar.gz", 3, {site1_}), true);
  // The part is quoted in the log just as the archive spells it, with its case, its extension and
  // even the trailing space of "lpt9 ".
  const struct {
    const char* path;
    const char* part;
  } cases[] = {{"release/con/x-1.0-1.tar.bz2", "con"},
               {"release\\y\\NUL.tar.bz2", "NUL.tar.bz2"},
               {"Aux/z-1.0-1.tar.gz", "Aux"},
               {"release/com1.d/w-1.0-1.tar.bz2", "com1.d"},
               {"release/lpt9 /v-1.0-1.tar.bz2", "lpt9 "}};
  for (const auto& c : cases)
    package(std::string("p") + c.part, make_archive(c.path, 3, {site1_}), true);
  size_t mark = log_mark();
  EXPECT_EQ(IDD_INSTALL, download_chosen_archives(run.context));
  for (const auto& c : cases)
    EXPECT_TRUE(logged_since(mark, std::string("Refused archive ") + c.path + ": its path part " +
                                       c.part + " names a device"))
        << c.path;
  EXPECT_EQ("abc", read_file(landed(site1_, "good-1.0.tar.gz")));
  EXPECT_EQ("file://" + landed(site1_, "good-1.0.tar.gz"), good.chosen->archives[0].cached());
  // All six archives have a size of 3, so counting the five refused ones would give 18.
  EXPECT_EQ(3, run.state.download_total) << "refused archives are not counted";
}

TEST_F(Download, CorruptCachedCopyIsFatal) {
  // The statement below exits, so it runs in a child process whose log entries in memory are lost
  // to this one. It logs to a file instead, which can be read once the child has ended.
  const std::string log_file = tmp_.file("fatal.log");
  EXPECT_EXIT(
      {
        put_file(in_cache("foo-1.0.tar.gz"), "abcd");
        packagesource archive = make_archive("foo-1.0.tar.gz", 3, {site1_});
        LogSingleton::get_instance().set_file(0, log_file, false);
        download_archive(run.context, archive);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_NE(std::string::npos,
            read_file(log_file).find(ansi("Файл пакета foo-1.0.tar.gz поврежден.")));
}

TEST_F(Download, PassesFetchOnlyWhatIsMissingAndCountTheRest) {
  // One archive for each situation: "a" is already cached, "b" and its source must be fetched, and
  // "c" is on the site but not picked. The sizes differ, so a wrong total shows which archive was
  // miscounted.
  put_file(in_cache("a-1.0.tar.gz"), "aaa");
  put_file(site1_ + "\\b-1.0.tar.gz", "bbbb");
  put_file(site1_ + "\\b-1.0-src.tar.gz", "bsrc!");
  put_file(site1_ + "\\c-1.0.tar.gz", "cc");
  PackageRecord& a = package("a", make_archive("a-1.0.tar.gz", 3, {site1_}), true);
  PackageRecord& b = package("b", make_archive("b-1.0.tar.gz", 4, {site1_}), true);
  packagesource& b_src = add_source(b, make_archive("b-1.0-src.tar.gz", 5, {site1_}), true);
  PackageRecord& c = package("c", make_archive("c-1.0.tar.gz", 2, {site1_}), false);

  EXPECT_EQ(IDD_INSTALL, download_chosen_archives(run.context));
  // 4 for "b" and 5 for its source make 9; the 3 bytes of "a" and the 2 of "c" stay out. Every
  // counted byte arrives, so the done figure reaches the same 9.
  EXPECT_EQ(4 + 5, run.state.download_total) << "only the archives not in the cache";
  EXPECT_EQ(4 + 5, run.state.download_done);
  EXPECT_EQ("file://" + local_dir + "/a-1.0.tar.gz", a.chosen->archives[0].cached());
  EXPECT_EQ("file://" + landed(site1_, "b-1.0.tar.gz"), b.chosen->archives[0].cached());
  EXPECT_EQ("file://" + landed(site1_, "b-1.0-src.tar.gz"), b_src.cached());
  EXPECT_TRUE(c.chosen->archives[0].cached().empty()) << "not picked, not fetched";
  EXPECT_FALSE(file_exists(landed(site1_, "c-1.0.tar.gz")));
  EXPECT_EQ(0, exit_msg);
}

// What a site sends beyond the catalogue's size is refused and not counted
// either: bar 2 stays within download_total (a size of 0 included).
TEST_F(Download, AnArchiveCountsNoMoreThanItsCatalogueSize) {
  put_file(site1_ + "\\long-1.0.tar.gz", "0123456789");
  for (uint64_t size : {0, 4}) {
    run.state.download_done = 0;
    packagesource archive = make_archive("long-1.0.tar.gz", size, {site1_});
    EXPECT_EQ(1, download_archive(run.context, archive)) << size;
    EXPECT_EQ(int64_t(size), run.state.download_done) << size;
  }
}

TEST_F(Download, NextPageAndExitMessage) {
  // After a failed unattended pass a network install still goes on to the install page with no
  // exit message, while a download-only run ends on the desktop page with the incomplete message.
  // The complete message is expected only when someone is attending.
  struct Case {
    int source;
    bool unattended;
    bool fails;
    int next_page;
    int exit_msg;
  } cases[] = {
      {SOURCE_NETINST, true, true, IDD_INSTALL, 0},
      {SOURCE_DOWNLOAD, true, true, IDD_DESKTOP, IDS_DOWNLOAD_INCOMPLETE},
      {SOURCE_DOWNLOAD, true, false, IDD_DESKTOP, 0},
      {SOURCE_DOWNLOAD, false, false, IDD_DESKTOP, IDS_DOWNLOAD_COMPLETE},
      {SOURCE_NETINST, false, false, IDD_INSTALL, 0},
  };
  put_file(site1_ + "\\ok-1.0.tar.gz", "ok");
  for (const Case& c : cases) {
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    // An "ok" archive fetched for an earlier case would otherwise be found in the cache, and that
    // case would no longer exercise a download.
    TempDir::remove_tree(local_dir);
    CreateDirectoryA(local_dir.c_str(), nullptr);
    package("ok", make_archive("ok-1.0.tar.gz", 2, {site1_}), true);
    // No site has this file. "ok" is still delivered beside it, so the failing cases are passes
    // that succeed in part.
    if (c.fails)
      package("gone", make_archive("gone-1.0.tar.gz", 2, {site1_}), true);
    source = c.source;
    unattended_mode = c.unattended;
    exit_msg = 0;
    size_t mark = log_mark();
    EXPECT_EQ(c.next_page, download_chosen_archives(run.context)) << c.source << c.fails;
    EXPECT_EQ(c.exit_msg, exit_msg) << c.source << c.unattended << c.fails;
    // Expected exactly when an archive failed. Both failing cases are unattended, so this looks
    // for the question in the log; the attended one is covered by RetryQuestionOnScreen.
    EXPECT_EQ(c.fails, logged_since(mark, ansi("mbox yesno: Загрузка не завершена. Повторить?")));
  }
}

// Asked on screen after a pass that left an archive out: question 116 once;
// Yes goes back to the mirror page, No on to the install.
TEST_F(Download, RetryQuestionOnScreen) {
  put_file(site1_ + "\\ok-1.0.tar.gz", "ok");
  // The cache is not emptied between the two answers, so "ok" is fetched in the first round and
  // found locally in the second. "gone" fails in both, which is what raises the question.
  for (int answer : {IDYES, IDNO}) {
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    package("ok", make_archive("ok-1.0.tar.gz", 2, {site1_}), true);
    package("gone", make_archive("gone-1.0.tar.gz", 2, {site1_}), true);
    // The recorder is shared by both rounds, so without this the second would count the first
    // one's question too.
    run.questions.asked.clear();
    run.questions.answer = [answer](const Box& box) {
      return box.string_id == IDS_DOWNLOAD_INCOMPLETE ? answer : IDOK;
    };
    // Switched off only around the call. The source is still SOURCE_NETINST from SetUp, which is
    // why No leads to the install page and not to the desktop page.
    unattended_mode = false;
    EXPECT_EQ(answer == IDYES ? IDD_SITE : IDD_INSTALL, download_chosen_archives(run.context));
    unattended_mode = true;
    int retry_questions = 0;
    for (const Box& box : run.questions.asked) {
      if (box.string_id != IDS_DOWNLOAD_INCOMPLETE)
        continue;
      ++retry_questions;
      EXPECT_EQ(ansi("Загрузка не завершена. Повторить?"), box.text);
      EXPECT_EQ(BoxOwner::wizard, box.owner);
    }
    EXPECT_EQ(1, retry_questions) << answer;
    // The same run.state serves both rounds, so a count of 1 each time shows that a pass starts
    // its error count afresh; adding up would give 2 in the second.
    EXPECT_EQ(1, run.state.download_errors);
  }
}

// How a scripted mirror serves an archive, to a request for all of it and
// to one for the rest after the part on hand.
enum class Serves {
  whole,        // all of it, or the rest asked for (206)
  corrupt_rest, // all of it; a rest that does not fit the part on hand
  breaks_off,   // half of what is asked for, then it closes
};

struct Route {
  std::string body;
  Serves serves;
};

// Serves `routes` by path as HTTP/1.0 (404 for others), each body in pieces
// with pauses, so that the fetches report as they go.
ScriptServer::Handler mirror(const std::map<std::string, Route>& routes) {
  return [&routes](PeerConnection& c, int) {
    const std::string head = c.read_until("\r\n\r\n");
    const size_t path_at = head.find(' ') + 1;
    auto route = routes.find(head.substr(path_at, head.find(' ', path_at) - path_at));
    if (route == routes.end()) {
      c.send_text("HTTP/1.0 404 Not Found\r\n\r\n");
      return;
    }
    const std::string& body = route->second.body;
    const size_t range = head.find("Range: bytes=");
    const size_t from = range == std::string::npos ? 0 : std::stoul(head.substr(range + 13));
    std::string sent = body.substr(from);
    std::string reply = "HTTP/1.0 200 OK\r\n";
    if (from)
      reply = "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
              std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
    c.send_text(reply + "Content-Length: " + std::to_string(sent.size()) + "\r\n\r\n");
    if (route->second.serves == Serves::corrupt_rest && from)
      for (char& byte : sent)
        byte = static_cast<char>(~byte);
    if (route->second.serves == Serves::breaks_off)
      sent.resize(sent.size() / 2);
    const size_t piece = sent.size() / 4 + 1;
    for (size_t at = 0; at < sent.size(); at += piece) {
      c.send_text(sent.substr(at, piece));
      Sleep(50);
    }
  };
}

// Each archive counts once on bar 2 however many fetches it took (a part
// on hand resumed; one resumed that fails its digest and comes again whole;
// a first site that breaks off, with and without a part on hand, before
// the second site delivers), on one stream and on several: bar 2 never
// goes back nor past the whole.
TEST_F(Download, Bar2CountsEachArchiveOnceAndNeverGoesBack) {
  struct Case {
    const char* name;
    Serves first_site;
    bool part_on_hand;
  } cases[] = {
      {"resumed", Serves::whole, true},
      {"refetched", Serves::corrupt_rest, true},
      {"second-site", Serves::breaks_off, false},
      {"resumed-second-site", Serves::breaks_off, true},
  };
  const int saved_connection = connection_type;
  connection_type = CONNECTION_DIRECT;
  const size_t size = 100000;
  std::map<std::string, Route> routes;
  ScriptServer web(mirror(routes));
  const std::string site1 = web.url("/one"), site2 = web.url("/two");
  selected_sites = {MirrorSite(site1), MirrorSite(site2)};
  std::map<std::string, std::string> bodies;
  for (const Case& c : cases) {
    std::string& body = bodies[c.name];
    for (size_t i = 0; i < size; ++i)
      body += static_cast<char>(i * 7 + strlen(c.name));
    const std::string canonical = std::string(c.name) + "-1.0.tar.bz2";
    routes["/one/" + canonical] = {body, c.first_site};
    routes["/two/" + canonical] = {body, Serves::whole};
  }

  for (const char* streams : {"1", "4"}) {
    SCOPED_TRACE(std::string(streams) + " streams");
    ConnectionsOption.process(streams);
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    TempDir::remove_tree(local_dir);
    CreateDirectoryA(local_dir.c_str(), nullptr);
    std::vector<PackageRecord*> records;
    for (const Case& c : cases) {
      const std::string canonical = std::string(c.name) + "-1.0.tar.bz2";
      const std::string& body = bodies[c.name];
      packagesource archive = make_archive(canonical, size, {site1, site2});
      archive.md5.begin();
      archive.md5.append(reinterpret_cast<const unsigned char*>(body.data()), body.size());
      archive.md5.finish();
      records.push_back(&package(c.name, archive, true));
      if (c.part_on_hand)
        put_file(local_dir + "/" + url_escape(site1) + "/" + canonical + ".tmp",
                 body.substr(0, size * 2 / 5));
    }
    run.progress.bar[1] = RecordingProgress::Bar();

    EXPECT_EQ(IDD_INSTALL, download_chosen_archives(run.context));
    EXPECT_EQ(0, run.state.download_errors);
    for (size_t i = 0; i < records.size(); ++i) {
      const std::string cached = records[i]->chosen->archives[0].cached();
      ASSERT_FALSE(cached.empty()) << cases[i].name;
      EXPECT_EQ(bodies[cases[i].name], read_file(cached.substr(strlen("file://"))))
          << cases[i].name;
    }
    EXPECT_EQ(int64_t(size * 4), run.state.download_total);
    EXPECT_EQ(run.state.download_total, run.state.download_done);
    const auto& shown = run.progress.bar[1].history;
    EXPECT_FALSE(shown.empty());
    long long before = 0;
    for (const auto& report : shown) {
      EXPECT_EQ(report.second, run.state.download_total);
      EXPECT_LE(report.first, report.second) << "past the whole";
      EXPECT_GE(report.first, before) << "went back";
      before = report.first;
    }
  }
  ConnectionsOption.reset();
  connection_type = saved_connection;
}

} // namespace
