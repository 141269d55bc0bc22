// The catalogue step: fetching from sites (with a fetch of our own that
// serves from memory), the local-directory search, the timestamp file and
// the setup-version note, the cache lookup of local installs, and the
// failure mark that stops the wizard from starting the same step again.
#include "mirrors_fixture.h"

#include <bzlib.h>

#include <map>

#include "catalogue/catalogue_gate.h"
#include "catalogue/catalogue_signature.h"
#include "catalogue/catalogue_helpers.h"
#include "catalogue/ini_acquire.h"
#include "catalogue/ini_find.h"
#include "streams/io_stream_memory.h"
#include "streams/url_escape.h"
#include "string_ids.h"
#include "support/ansi.h"
#include "support/crypto_vectors.h"
#include "support/recording_feedback.h"

using fixtures::dir_exists;
using fixtures::file_exists;
using fixtures::read_file;
using fixtures::write_file;

namespace {

// `length` goes in as the capacity of `out` and comes back as the compressed size, which is why
// the result is cut to it. The buffer is the input plus 1% plus 1024 bytes, above the 1% plus 600
// bytes bzip2 asks for when data does not compress. An input of 4000 bytes gets 4000 + 40 + 1024 =
// 5064.
std::string bzip2_of(const std::string& data) {
  std::vector<char> out(data.size() + data.size() / 100 + 1024);
  unsigned length = unsigned(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                           unsigned(data.size()), 9, 0, 0);
  return std::string(out.data(), length);
}

// bzip2 of `size` zero bytes, compressed as they are fed: a few KB for any
// size.
std::string bzip2_of_zeros(int64_t size) {
  // One 64 KB block of zeros is fed again and again, so the input is never held in memory as a
  // whole.
  static const char zeros[1 << 16] = {};
  bz_stream stream = {};
  BZ2_bzCompressInit(&stream, 9, 0, 0);
  std::string out;
  char block[1 << 16];
  // Each pass refills the input once it is used up, then drains whatever output there is. BZ_RUN
  // gives BZ_RUN_OK and BZ_FINISH gives BZ_FINISH_OK until the last bytes are out, so only
  // BZ_STREAM_END ends the loop.
  for (int result = BZ_RUN_OK; result != BZ_STREAM_END;) {
    if (stream.avail_in == 0 && size > 0) {
      stream.avail_in = unsigned(std::min<int64_t>(size, sizeof zeros));
      stream.next_in = const_cast<char*>(zeros);
      size -= stream.avail_in;
    }
    stream.next_out = block;
    stream.avail_out = sizeof block;
    // `size` has already been lowered by the chunk just handed over, so `avail_in` must be tested
    // too: on the last chunk `size` is 0 while input is still waiting. Once both are 0 they stay
    // so, and bzip2 requires that BZ_FINISH, once begun, is repeated to the end.
    result = BZ2_bzCompress(&stream, size > 0 || stream.avail_in > 0 ? BZ_RUN : BZ_FINISH);
    out.append(block, sizeof block - stream.avail_out);
  }
  BZ2_bzCompressEnd(&stream);
  return out;
}

// One package with a 4-byte archive release/<name>/<name>-1.0-1.tar.bz2.
std::string package_block(const std::string& package) {
  return "\n@ " + package + "\nsdesc: \"" + package +
         "\"\ncategory: Base\nversion: 1.0-1\ninstall: release/" + package + "/" + package +
         "-1.0-1.tar.bz2 4 0123456789abcdef0123456789abcdef\n";
}

// The timestamp line comes before the packages. The default version 2.579 is one for which
// NewerSetupVersionNote expects no note; tests that need a newer one pass it.
std::string catalogue(const std::string& package, const std::string& timestamp = "100",
                      const std::string& version = "2.579") {
  return "setup-timestamp: " + timestamp + "\nsetup-version: " + version + "\n" +
         package_block(package);
}

// What the served "sites" hold, and the URLs asked for.
std::map<std::string, std::string> served;
// Tests compare this list as a whole, so it pins the order of the requests and also shows that
// nothing else was asked for.
std::vector<std::string> requested;

io_stream_memory* serve(RunContext&, const std::string& url, FetchCause*) {
  requested.push_back(url);
  auto found = served.find(url);
  if (found == served.end())
    return nullptr;
  io_stream_memory* stream = new io_stream_memory;
  stream->write(found->second.data(), found->second.size());
  stream->seek(0, 0);
  return stream;
}

// Copies the texts logged from index `mark` on, so lines of earlier steps or cases cannot satisfy
// a check. The cast to a reference throws std::bad_cast if the log singleton is not a LogFile.
std::vector<std::string> log_since(size_t mark) {
  const auto& entries = dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries();
  std::vector<std::string> texts;
  for (size_t i = mark; i < entries.size(); ++i)
    texts.push_back(entries[i].text);
  return texts;
}

// Take the mark just before the call under test; it is the index the next log entry will get.
size_t log_mark() {
  return dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries().size();
}

// `part` has to lie within a single log entry; text spread over two entries does not match.
bool logged(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos)
      return true;
  return false;
}

// Puts the globals that the catalogue step reads and writes (package database, source, mode flags,
// served sites) into a known state before each test. A test then fills `served` or the local
// directory, runs one step on `run.context` and looks at the database, the log and the files.
class Catalogue : public MirrorTest {
protected:
  void SetUp() override {
    // The base goes first: it points `local_dir` at a private directory, on which site_dir and the
    // tests' put calls depend.
    MirrorTest::SetUp();
    PackageDatabase::clear_all();
    // Set after clear_all; tests that empty the database midway repeat both steps in this order.
    PackageDatabase::installed_db_read = true;
    source = SOURCE_NETINST;
    test_mode = false;
    unattended_mode = true; // boxes are logged, not shown
    run.state.newest_setup_timestamp = 0;
    run.state.newest_setup_version.clear();
    served.clear();
    requested.clear();
    // Called for its side effect: reading the mark clears it, so the test starts without one.
    take_catalogue_failure(run.state);
  }
  void TearDown() override {
    PackageDatabase::clear_all();
    source = 0;
    test_mode = false;
    MirrorTest::TearDown();
  }
  // Escaping turns the whole URL into a single directory name, so its slashes make no further
  // levels.
  std::string site_dir(const std::string& base) { return local_dir + "\\" + url_escape(base); }
  // Makes the directories of `relative` (with "\") under `top` and writes the file.
  static void put(const std::string& top, const std::string& relative, const std::string& content) {
    std::string path = top;
    CreateDirectoryA(path.c_str(), nullptr);
    size_t start = 0;
    // Creates one level per backslash, since CreateDirectoryA makes only the last part of a path.
    // For "x\setup.ini" that is top\x; the part after the last backslash is the file name and is
    // never made a directory. Levels that exist already just make the call fail, which does no
    // harm.
    for (size_t slash; (slash = relative.find('\\', start)) != std::string::npos;
         start = slash + 1) {
      path += "\\" + relative.substr(start, slash - start);
      CreateDirectoryA(path.c_str(), nullptr);
    }
    write_file(top + "\\" + relative, content);
  }
  // Gives nullptr for a name the database does not hold; the tests use that to show a catalogue
  // was not read.
  static PackageRecord* package(const std::string& name) {
    return PackageDatabase().find_by_name(name);
  }
  RecordingRun run;
};

} // namespace

// Four sites cover the outcomes: a has a good compressed catalogue, b a truncated one with a plain
// fallback, c nothing, d only the plain one. Three of them can be read, hence the count of 3.
TEST_F(Catalogue, SitesAreFetchedCompressedFirstThenPlain) {
  const std::string a = "http://a.example.com/k", b = "http://b.example.com/k",
                    c = "http://c.example.com/k", d = "http://d.example.com/k";
  served[a + "/setup.ini.bz2"] = bzip2_of(catalogue("alpha"));
  served[a + "/setup.ini"] = catalogue("wrong"); // never asked for
  // The compressed and the plain catalogue of b name different packages, so the database tells
  // which of the two was read, and that nothing of the cut one got in.
  std::string cut = bzip2_of(catalogue("beta-bz2") + std::string(4000, '#'));
  served[b + "/setup.ini.bz2"] = cut.substr(0, cut.size() / 2);
  served[b + "/setup.ini"] = catalogue("beta");
  // c has neither; d only the plain catalogue.
  served[d + "/setup.ini"] = catalogue("delta", "300", "2.580");
  selected_sites = {MirrorSite(a), MirrorSite(b), MirrorSite(c), MirrorSite(d)};

  size_t mark = log_mark();
  EXPECT_EQ(fetch_site_catalogues(run.context, serve), 3);
  std::vector<std::string> lines = log_since(mark);

  // Site a is asked once, since its compressed file is good; the others are asked for the
  // compressed file first and the plain one second.
  EXPECT_EQ(requested,
            (std::vector<std::string>{a + "/setup.ini.bz2", b + "/setup.ini.bz2", b + "/setup.ini",
                                      c + "/setup.ini.bz2", c + "/setup.ini", d + "/setup.ini.bz2",
                                      d + "/setup.ini"}));
  EXPECT_TRUE(logged(lines, "Warning: Problem encountered while uncompressing " + b +
                                "/setup.ini.bz2 - possibly truncated or corrupt bzip2 file.  "
                                "Retrying with uncompressed version."));
  EXPECT_TRUE(logged(lines, "mbox note: ")) << "note 104";
  // The failure of one site is reported by its URL and does not stop the next site from being
  // fetched.
  EXPECT_TRUE(logged(lines, "<" + c + ">"));
  for (const char* name : {"alpha", "beta", "delta"})
    EXPECT_NE(package(name), nullptr) << name;
  EXPECT_EQ(package("wrong"), nullptr);
  EXPECT_EQ(package("beta-bz2"), nullptr);
  // An archive remembers the base URL of the site whose catalogue listed it, not the URL of the
  // catalogue.
  EXPECT_EQ(package("alpha")->versions.begin()->get()->archives[0].sites,
            std::vector<std::string>{a});

  // Local copies: the uncompressed text under the escaped site name.
  EXPECT_EQ(read_file(site_dir(a) + "\\setup.ini"), catalogue("alpha"));
  EXPECT_EQ(read_file(site_dir(b) + "\\setup.ini"), catalogue("beta"));
  // A site that gave no catalogue leaves no empty directory in the cache either.
  EXPECT_FALSE(dir_exists(site_dir(c)));
  // The newest over all sites read: a and b carry 100 and 2.579, d carries 300 and 2.580.
  EXPECT_EQ(run.state.newest_setup_timestamp, 300u);
  EXPECT_EQ(run.state.newest_setup_version, "2.580");
}

// A site given with a user name and password: the note about its missing
// catalogue is logged with the password masked, as every other line.
TEST_F(Catalogue, NoteAboutAMissingCatalogueLogsNoPassword) {
  const std::string site = "ftp://user:secret-word@c.example.com/k";
  selected_sites = {MirrorSite(site)};
  size_t mark = log_mark();
  EXPECT_EQ(fetch_site_catalogues(run.context, serve), 0);
  std::vector<std::string> lines = log_since(mark);
  EXPECT_TRUE(logged(lines, "mbox note: ")) << "note 104";
  EXPECT_TRUE(logged(lines, "<ftp://user:***@c.example.com/k>"));
  EXPECT_FALSE(logged(lines, "secret-word"));
}

// 1 << 30 zero bytes are 1 GiB, four times the limit of 268435456 bytes (256 MiB). The compressed
// file is a valid one, so it is the size limit and not a decoding error that must stop it, and the
// log line tells the two apart.
TEST_F(Catalogue, CompressedCatalogueThatExpandsPastTheLimitGivesWayToThePlainOne) {
  const std::string a = "http://a.example.com/k";
  const std::string bomb = bzip2_of_zeros(int64_t(1) << 30);
  // Shows that the download itself is tiny, so a limit on the compressed size could not be what
  // refuses it.
  ASSERT_LT(bomb.size(), 4096u);
  served[a + "/setup.ini.bz2"] = bomb;
  served[a + "/setup.ini"] = catalogue("plain");
  selected_sites = {MirrorSite(a)};
  size_t mark = log_mark();
  EXPECT_EQ(fetch_site_catalogues(run.context, serve), 1);
  EXPECT_EQ(requested, (std::vector<std::string>{a + "/setup.ini.bz2", a + "/setup.ini"}));
  EXPECT_TRUE(logged(log_since(mark), "Warning: Problem encountered while uncompressing " + a +
                                          "/setup.ini.bz2 - it uncompresses to more than the "
                                          "limit of 268435456 bytes.  Retrying with "
                                          "uncompressed version."));
  EXPECT_NE(package("plain"), nullptr);
}

// A catalogue with parse errors counts as not read, and no copy goes into the cache, where a later
// local search would find it.
TEST_F(Catalogue, ParseErrorsAreShownAndTheCatalogueIsNotKept) {
  const std::string a = "http://a.example.com/k";
  served[a + "/setup.ini"] = "setup-timestamp: 500\n@ broken\nversion: 1 2 3 4\n@@@\n";
  selected_sites = {MirrorSite(a)};
  size_t mark = log_mark();
  EXPECT_EQ(fetch_site_catalogues(run.context, serve), 0);
  EXPECT_TRUE(logged(log_since(mark), "mbox Parse Errors: "));
  EXPECT_FALSE(file_exists(site_dir(a) + "\\setup.ini"));
  // The timestamp line stands before the broken part, so it has been taken by the time the errors
  // appear.
  EXPECT_EQ(run.state.newest_setup_timestamp, 500u) << "the timestamp is taken all the same";

  // The same fetch through acquire_catalogues, which also sets the failure mark when no catalogue
  // could be read. The first read of the mark returns it and clears it, so the second finds none.
  EXPECT_EQ(acquire_catalogues(run.context, serve), 0);
  EXPECT_TRUE(take_catalogue_failure(run.state));
  EXPECT_FALSE(take_catalogue_failure(run.state)) << "reading clears the mark";
}

// In test mode the compressed file is setup_test.bz2, without the ".ini" that setup.ini.bz2 has,
// so the name cannot be made by adding ".bz2" to the plain one.
TEST_F(Catalogue, TestModeNames) {
  test_mode = true;
  const std::string a = "http://a.example.com/k";
  served[a + "/setup_test.ini"] = catalogue("tested");
  selected_sites = {MirrorSite(a)};
  EXPECT_EQ(fetch_site_catalogues(run.context, serve), 1);
  EXPECT_EQ(requested, (std::vector<std::string>{a + "/setup_test.bz2", a + "/setup_test.ini"}));
  EXPECT_TRUE(file_exists(site_dir(a) + "\\setup_test.ini"));

  // The local search looks for setup_test.ini only.
  PackageDatabase::clear_all();
  PackageDatabase::installed_db_read = true;
  put(local_dir, "x\\setup.ini", catalogue("plain"));
  // Finds the copy that the fetch above kept. The database was emptied in between, so "tested" can
  // only come from this search; the setup.ini under x is passed over.
  EXPECT_EQ(search_local_directory(run.context), 1);
  EXPECT_NE(package("tested"), nullptr);
  EXPECT_EQ(package("plain"), nullptr);
}

// The search goes down into subdirectories and takes setup.ini in any case, but not setup.ini.bak.
// Three files match and the one with parse errors is not counted, which gives 2.
TEST_F(Catalogue, LocalDirectorySearch) {
  source = SOURCE_LOCALDIR;
  const std::string site = "http://mirror.example.com/pub/kartova";
  put(local_dir, url_escape(site) + "\\SETUP.INI", catalogue("remote", "200"));
  put(local_dir, "setup.ini", catalogue("top", "100"));
  put(local_dir, "deep\\er\\Setup.Ini", "@@@ nonsense\n");
  put(local_dir, "other\\setup.ini.bak", catalogue("ignored"));

  size_t mark = log_mark();
  EXPECT_EQ(search_local_directory(run.context), 2);
  std::vector<std::string> lines = log_since(mark);
  EXPECT_TRUE(logged(lines, "Found ini file - "));
  EXPECT_TRUE(logged(lines, "mbox Parse Errors: ")) << "the broken one";
  ASSERT_NE(package("remote"), nullptr);
  ASSERT_NE(package("top"), nullptr);
  EXPECT_EQ(package("ignored"), nullptr);
  // The site is recovered from the directory name by undoing the escaping, so a cached catalogue
  // keeps the URL it was fetched from. One directly in the local directory gets "." instead.
  EXPECT_EQ(package("remote")->versions.begin()->get()->archives[0].sites,
            std::vector<std::string>{site});
  EXPECT_EQ(package("top")->versions.begin()->get()->archives[0].sites,
            std::vector<std::string>{"."});
  EXPECT_EQ(run.state.newest_setup_timestamp, 200u);

  // The second argument is the length of the leading part to skip: "C:\cache/" has 9 characters.
  // What remains is "" in the first call, giving ".", and "a%20b/" in the second, which loses its
  // slash and is unescaped to "a b".
  EXPECT_EQ(catalogue_site_of("C:\\cache/", 9), ".");
  EXPECT_EQ(catalogue_site_of("C:\\cache/a%20b/", 9), "a b");
}

// Each read of the local directory's catalogues (a second visit of the
// chooser reads them again) leaves only what the directory holds.
TEST_F(Catalogue, LocalInstallOffersWhatTheCacheHoldsOnEveryRead) {
  source = SOURCE_LOCALDIR;
  const std::string site = "http://mirror.example.com/k";
  // The catalogue promises 4 bytes for each archive. The files below make incache and direct
  // complete, leave missing without a copy, give wrongsize 5 bytes, and supply only the [prev]
  // version of partial.
  std::string text = catalogue("incache") + package_block("direct") + package_block("missing") +
                     package_block("wrongsize") +
                     "\n@ partial\ncategory: Base\nversion: 2.0-1\n"
                     "install: release/partial/partial-2.0-1.tar.bz2 4\n"
                     "[prev]\nversion: 1.0-1\ninstall: release/partial/partial-1.0-1.tar.bz2 4\n";
  put(local_dir, url_escape(site) + "\\setup.ini", text);
  put(local_dir, url_escape(site) + "\\release\\incache\\incache-1.0-1.tar.bz2", "four");
  // Lies directly under the local directory, not under the site's own, so this covers the second
  // place where a copy is looked for.
  put(local_dir, "release\\direct\\direct-1.0-1.tar.bz2", "four");
  put(local_dir, url_escape(site) + "\\release\\wrongsize\\wrongsize-1.0-1.tar.bz2", "five!");
  put(local_dir, "release\\partial\\partial-1.0-1.tar.bz2", "four");

  // Looks at the first archive of the first version and needs the package to exist, so the
  // ASSERT_TRUE on the packages has to come before its calls.
  auto cached = [](const char* name) {
    return package(name)->versions.begin()->get()->archives[0].cached();
  };
  const std::string wrong =
      "file://" + local_dir + "/" + url_escape(site) + "/release/wrongsize/wrongsize-1.0-1.tar.bz2";
  // The database is not cleared between the two passes: the second must give the same result on
  // top of what the first left behind.
  for (int read = 1; read <= 2; ++read) {
    size_t mark = log_mark();
    EXPECT_EQ(acquire_catalogues(run.context, serve), 1) << read;
    // A local install must not touch the network, so `serve` is passed but never called.
    EXPECT_TRUE(requested.empty());
    std::vector<std::string> lines = log_since(mark);
    EXPECT_TRUE(
        logged(lines, "INVALID PACKAGE: " + wrong + " - Size mismatch: Ini-file: 4 != On-disk: 5"))
        << read;
    EXPECT_TRUE(logged(lines, "Package validation failure for " + wrong)) << read;
    ASSERT_TRUE(package("incache") && package("direct") && package("partial")) << read;
    EXPECT_EQ(cached("incache"), "file://" + local_dir + "/" + url_escape(site) +
                                     "/release/incache/incache-1.0-1.tar.bz2");
    EXPECT_EQ(cached("direct"), "file://" + local_dir + "/release/direct/direct-1.0-1.tar.bz2");
    // A copy of the wrong size is not used: its package goes with the missing one.
    EXPECT_FALSE(package("missing") || package("wrongsize")) << read;
    // The categories hold plain pointers to the records, so a dropped package has to leave them as
    // well, or the chooser would still list it.
    for (const auto& category : PackageDatabase::categories)
      for (PackageRecord* record : category.second)
        EXPECT_TRUE(record->name != "missing" && record->name != "wrongsize")
            << read << ": " << category.first;
    PackageRecord& partial = *package("partial");
    // Version 2.0-1 has no copy in the cache and is dropped. `curr` pointed at it and must be
    // empty, while `prev` still refers to 1.0-1 and keeps the package on offer.
    ASSERT_EQ(partial.versions.size(), 1u) << read;
    EXPECT_EQ(partial.versions.begin()->get()->version_text(), "1.0-1");
    EXPECT_FALSE(partial.curr);
    EXPECT_EQ(partial.prev->version_text(), "1.0-1");
    EXPECT_TRUE(partial.has_category("All"));
    EXPECT_FALSE(take_catalogue_failure(run.state));
  }
}

// After a run the file holds the newest timestamp seen, even if that is older than before: "300"
// with 200 becomes "200" and is logged. A newest of 0 means no catalogue gave one, and then the
// file is neither changed nor created. Text that is no number does not count as a newer timestamp.
TEST_F(Catalogue, TimestampFileRules) {
  struct {
    const char* file;    // nullptr: no file
    uint32_t newest;     // of this run's catalogues
    const char* written; // file afterwards (nullptr: none)
    bool older_logged;
  } cases[] = {
      {nullptr, 100, "100", false}, {"100", 200, "200", false},
      {"300", 200, "200", true}, // older: logged, written all the same
      {"300", 0, "300", false},  // no timestamp: left as it was
      {"junk", 50, "50", false},    {nullptr, 0, nullptr, false},
  };
  std::string file = in_root("timestamp");
  for (const auto& c : cases) {
    // Cases must not see the file written by the one before, above all those that expect none.
    DeleteFileA(file.c_str());
    if (c.file)
      write_file(file, c.file);
    run.state.newest_setup_timestamp = c.newest;
    size_t mark = log_mark();
    check_timestamp_and_version(run.context);
    if (c.written) {
      EXPECT_EQ(read_file(file), c.written) << c.newest;
    } else {
      EXPECT_FALSE(file_exists(file));
    }
    EXPECT_EQ(logged(log_since(mark), "found older setup.ini file, proceeding anyways."),
              c.older_logged)
        << c.newest;
  }
}

// The note appears only for a version above 2.579: 2.580 and the bare "3" raise it, an equal or
// lower one does not. An empty string, meaning that no catalogue named a version, is passed over
// too.
TEST_F(Catalogue, NewerSetupVersionNote) {
  struct {
    const char* version;
    bool noted;
  } cases[] = {{"2.580", true}, {"2.579", false}, {"2.578", false}, {"", false}, {"3", true}};
  for (const auto& c : cases) {
    run.state.newest_setup_timestamp = 10;
    run.state.newest_setup_version = c.version;
    size_t mark = log_mark();
    check_timestamp_and_version(run.context);
    std::vector<std::string> lines = log_since(mark);
    EXPECT_EQ(logged(lines, "mbox note: "), c.noted) << c.version;
    if (c.noted) {
      EXPECT_TRUE(logged(lines, c.version));
    }
  }
}

namespace {

// Signed catalogues, with the vectors make-mirror made with openssl (the
// catalogue, keys a and b, the signature by each): a run that trusts key a.
class SignedCatalogue : public Catalogue {
protected:
  void SetUp() override {
    Catalogue::SetUp();
    trusted_keys.keys = &key_a;
    trusted_keys.count = 1;
    unattended_mode = false; // the refusal box is asked, and recorded
  }
  void TearDown() override {
    trusted_keys = TrustedKeyList();
    AllowUnsignedOption.reset();
    AllowOlderCatalogueOption.reset();
    Catalogue::TearDown();
  }
  // The catalogue with one byte of its text changed (it still parses).
  std::string tampered() const {
    std::string text = ini;
    size_t at = text.find("A tool");
    EXPECT_NE(at, std::string::npos);
    text[at + 2] = 'T';
    return text;
  }
  std::string copy_of(const std::string& base, const char* name) {
    return site_dir(base) + "\\" + name;
  }
  std::vector<int> boxes_asked() const {
    std::vector<int> ids;
    for (const Box& box : run.questions.asked)
      ids.push_back(box.string_id);
    return ids;
  }

  const std::string ini = crypto_vector("setup.ini"), sig_a = crypto_vector("a.sig"),
                    sig_b = crypto_vector("b.sig");
  const TrustedKey key_a = key_from_line(crypto_vector("a.pub"));
  // Members are initialized in the order they are declared, so the signatures must stay above the
  // ids taken from them.
  const std::string id_a = key_id_in(sig_a), id_b = key_id_in(sig_b);
  const std::string no_entries = "kartova-signature 1\n"; // malformed: no signature in it
};

} // namespace

// From a site: the signature is fetched after the catalogue and checked over
// the uncompressed text; what is read is kept in the cache with its
// signature, what is refused is neither read nor kept.
TEST_F(SignedCatalogue, SitesCatalogueIsReadOnlyWithAGoodSignature) {
  const std::string a = "http://a.example.com/k";
  const std::string bz2 = a + "/setup.ini.bz2", sig = a + "/setup.ini.sig";
  const struct Case {
    const char* what;
    std::string catalogue;
    const std::string* signature; // served as setup.ini.sig; null: none
    bool allow_unsigned;
    bool read;
    std::string log_line;
    std::string shown; // UTF-8: what the refusal's box says of it
  } cases[] = {
      {"signed by the trusted key", ini, &sig_a, false, true,
       "Catalogue " + bz2 + ": signature " + sig + " verified with key " + id_a, ""},
      {"no signature", ini, nullptr, false, false,
       "Catalogue " + bz2 + " refused: no signature (" + sig + ")",
       "(нет файла подписи).\nПакеты из этого каталога не будут использованы.\n\nФайл подписи " +
           sig +
           " не найден. Выберите другой сайт, с подписанным каталогом, или запустите "
           "программу с параметром --allow-unsigned"},
      {"no signature, --allow-unsigned", ini, nullptr, true, true,
       "Warning: catalogue " + bz2 + " has no signature (" + sig +
           "); read all the same (--allow-unsigned)",
       ""},
      {"changed after signing, --allow-unsigned", tampered(), &sig_a, true, false,
       "Catalogue " + bz2 + " refused: bad signature by key " + id_a + " (" + sig + ")",
       "(подпись не соответствует каталогу: " + id_a +
           ").\nПакеты из этого каталога не будут использованы.\n\nПодпись " + sig +
           " не подтверждает каталог"},
      {"signed by an unknown key, --allow-unsigned", ini, &sig_b, true, false,
       "Catalogue " + bz2 + " refused: signed by unknown key " + id_b + " (" + sig + ")",
       "(подписан ключом, которому программа не доверяет: " + id_b + ")"},
      {"malformed signature, --allow-unsigned", ini, &no_entries, true, false,
       "Catalogue " + bz2 + " refused: malformed signature (the file holds no signature) (" + sig +
           ")",
       "(файл подписи испорчен: the file holds no signature)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    served.clear();
    requested.clear();
    run.questions.asked.clear();
    served[bz2] = bzip2_of(c.catalogue);
    if (c.signature)
      served[sig] = *c.signature;
    // A signature left in the cache by an earlier run must not outlive its
    // catalogue; a refused catalogue leaves the cache as it was.
    DeleteFileA(copy_of(a, "setup.ini").c_str());
    put(local_dir, url_escape(a) + "\\setup.ini.sig", sig_a);
    if (c.allow_unsigned)
      AllowUnsignedOption.process(nullptr);
    else
      AllowUnsignedOption.reset();
    selected_sites = {MirrorSite(a)};

    size_t mark = log_mark();
    EXPECT_EQ(fetch_site_catalogues(run.context, serve), c.read ? 1 : 0);
    std::vector<std::string> lines = log_since(mark);
    EXPECT_EQ(requested, (std::vector<std::string>{bz2, sig}));
    EXPECT_TRUE(logged(lines, c.log_line)) << c.log_line;
    EXPECT_EQ(package("tool") != nullptr, c.read);
    if (c.read) {
      EXPECT_TRUE(boxes_asked().empty());
      EXPECT_EQ(read_file(copy_of(a, "setup.ini")), c.catalogue);
      EXPECT_EQ(file_exists(copy_of(a, "setup.ini.sig")), c.signature != nullptr);
      if (c.signature) {
        EXPECT_EQ(read_file(copy_of(a, "setup.ini.sig")), *c.signature);
      }
    } else {
      EXPECT_EQ(boxes_asked(), std::vector<int>{IDS_CATALOGUE_REFUSED});
      EXPECT_NE(run.questions.asked[0].text.find(bz2), std::string::npos);
      EXPECT_NE(run.questions.asked[0].shown.find(ansi(c.shown)), std::string::npos)
          << run.questions.asked[0].shown;
      EXPECT_FALSE(file_exists(copy_of(a, "setup.ini")));
      EXPECT_FALSE(logged(lines, "Parse Errors"));
    }
  }
}

// Unattended, the refusal is logged like every box, and a run whose every
// catalogue is refused has read none.
TEST_F(SignedCatalogue, UnattendedRefusalIsLoggedAndReadsNothing) {
  unattended_mode = true;
  const std::string a = "http://a.example.com/k";
  served[a + "/setup.ini"] = ini;
  selected_sites = {MirrorSite(a)};
  size_t mark = log_mark();
  EXPECT_EQ(acquire_catalogues(run.context, serve), 0);
  EXPECT_TRUE(take_catalogue_failure(run.state));
  EXPECT_TRUE(logged(log_since(mark), "mbox note: "));
  EXPECT_TRUE(run.questions.asked.empty());
  // With no compressed file the plain one is fetched next, and the signature only once a catalogue
  // has arrived.
  EXPECT_EQ(requested, (std::vector<std::string>{a + "/setup.ini.bz2", a + "/setup.ini",
                                                 a + "/setup.ini.sig"}));
}

// A run that trusts no key (a keyless build) never asks for a signature and
// keeps none.
TEST_F(SignedCatalogue, KeylessRunNeitherFetchesNorKeepsSignatures) {
  trusted_keys = TrustedKeyList();
  const std::string a = "http://a.example.com/k";
  served[a + "/setup.ini"] = tampered();
  served[a + "/setup.ini.sig"] = sig_a;
  selected_sites = {MirrorSite(a)};
  // Left by a keyed run: it does not sign the copy rewritten now.
  put(local_dir, url_escape(a) + "\\setup.ini.sig", sig_a);
  EXPECT_EQ(fetch_site_catalogues(run.context, serve), 1);
  EXPECT_EQ(requested, (std::vector<std::string>{a + "/setup.ini.bz2", a + "/setup.ini"}));
  EXPECT_FALSE(file_exists(copy_of(a, "setup.ini.sig")));

  put(local_dir, "other\\setup.ini", tampered());
  put(local_dir, "other\\setup.ini.sig", "not a signature");
  PackageDatabase::clear_all();
  PackageDatabase::installed_db_read = true;
  EXPECT_EQ(search_local_directory(run.context), 2);
  EXPECT_TRUE(run.questions.asked.empty());
}

// From the local directory: each setup.ini is read only with a good
// signature beside it, such as the site fetch keeps with its copy.
TEST_F(SignedCatalogue, LocalDirectoryCataloguesNeedTheirSignatureBesideThem) {
  const std::string site = "http://a.example.com/k";
  served[site + "/setup.ini"] = ini;
  served[site + "/setup.ini.sig"] = sig_a;
  selected_sites = {MirrorSite(site)};
  ASSERT_EQ(fetch_site_catalogues(run.context, serve), 1);
  put(local_dir, "unsigned\\setup.ini", ini);
  put(local_dir, "changed\\SETUP.INI", tampered());
  put(local_dir, "changed\\setup.ini.sig", sig_a);

  // The pass without the option has to come first, because nothing in the loop switches it off
  // again.
  for (bool allow_unsigned : {false, true}) {
    SCOPED_TRACE(allow_unsigned ? "--allow-unsigned" : "signatures required");
    if (allow_unsigned)
      AllowUnsignedOption.process(nullptr);
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    run.questions.asked.clear();
    source = SOURCE_LOCALDIR;
    size_t mark = log_mark();
    EXPECT_EQ(search_local_directory(run.context), allow_unsigned ? 2 : 1);
    std::vector<std::string> lines = log_since(mark);
    const std::string copy = local_dir + "/" + url_escape(site) + "/setup.ini";
    EXPECT_TRUE(logged(lines, "Catalogue " + copy + ": signature " + copy +
                                  ".sig verified with key " + id_a));
    const std::string unsigned_copy = local_dir + "/unsigned/setup.ini";
    EXPECT_EQ(logged(lines, "Catalogue " + unsigned_copy + " refused: no signature (" +
                                unsigned_copy + ".sig)"),
              !allow_unsigned);
    EXPECT_EQ(logged(lines, "Warning: catalogue " + unsigned_copy + " has no signature"),
              allow_unsigned);
    const std::string changed = local_dir + "/changed/SETUP.INI";
    EXPECT_TRUE(logged(lines, "Catalogue " + changed + " refused: bad signature by key " + id_a +
                                  " (" + changed + ".sig)"));
    // Two boxes while signatures are required, for unsigned and changed; one with the option, for
    // changed alone.
    EXPECT_EQ(boxes_asked(), std::vector<int>(allow_unsigned ? 1 : 2, IDS_CATALOGUE_REFUSED));
    ASSERT_NE(package("tool"), nullptr);
    // Both catalogues list the same archive, so reading the second adds its site to the existing
    // entry. For a directory that is not an escaped URL the site is the directory's name.
    std::vector<std::string> expected_sites = {site};
    if (allow_unsigned)
      expected_sites.push_back("unsigned");
    EXPECT_EQ(package("tool")->versions.begin()->get()->archives[0].sites, expected_sites);
  }
}

// A signature file may hold 64 KiB: one byte more is malformed, however it
// is read (fetched from a site, or beside a copy in the local directory).
TEST_F(SignedCatalogue, SignatureFilesEndAtSixtyFourKib) {
  const std::string site = "http://a.example.com/k";
  const std::string sig = site + "/setup.ini.sig";
  for (size_t size : {max_signature_file_size, max_signature_file_size + 1}) {
    SCOPED_TRACE(size);
    const bool read = size <= max_signature_file_size;
    std::string padded = sig_a + "#";
    padded += std::string(size - padded.size() - 1, 'x') + "\n";
    ASSERT_EQ(padded.size(), size);
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    served.clear();
    served[site + "/setup.ini"] = ini;
    served[sig] = padded;
    selected_sites = {MirrorSite(site)};
    DeleteFileA(copy_of(site, "setup.ini").c_str()); // the last round's
    size_t mark = log_mark();
    EXPECT_EQ(fetch_site_catalogues(run.context, serve), read ? 1 : 0);
    const std::string refusal = " refused: malformed signature (the file is longer than 64 KiB)";
    EXPECT_EQ(logged(log_since(mark), site + "/setup.ini" + refusal + " (" + sig + ")"), !read);

    const std::string copy = local_dir + "/by-hand/setup.ini";
    put(local_dir, "by-hand\\setup.ini", ini);
    put(local_dir, "by-hand\\setup.ini.sig", padded);
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    source = SOURCE_LOCALDIR;
    mark = log_mark();
    // The site's copy kept above, when it was read, and the one by hand.
    EXPECT_EQ(search_local_directory(run.context), read ? 2 : 0);
    EXPECT_EQ(logged(log_since(mark), copy + refusal + " (" + copy + ".sig)"), !read);
    source = SOURCE_NETINST;
  }
}

// A site's verified catalogue (dated 1700000000) against the root's last
// timestamp and the build's age limit: refused like a bad signature, both
// dates in the log line and the box. Neither applies to a catalogue that
// was not verified, nor to the local package directory.
TEST_F(SignedCatalogue, SitesVerifiedCatalogueMustNotGoBackOrBeStale) {
  const std::string a = "http://a.example.com/k";
  const std::string bz2 = a + "/setup.ini.bz2", sig = a + "/setup.ini.sig";
  const std::string older = "older than the catalogue last used: setup-timestamp 2023-11-14 "
                            "22:13:20 UTC (1700000000) is before 2023-11-14 22:13:21 UTC "
                            "(1700000001) in /etc/setup/timestamp";
  const struct Case {
    const char* what;
    const char* root; // the root's timestamp file; nullptr: none
    unsigned max_age_days;
    bool signed_, allow_older;
    bool read;
    std::string log_line;
  } cases[] = {
      {"equal to the root's", "1700000000", 0, true, false, true, "verified with key " + id_a},
      {"older than the root's", "1700000001", 0, true, false, false,
       "Catalogue " + bz2 + " refused: " + older + " (" + sig + ")"},
      {"older, --allow-older-catalogue", "1700000001", 0, true, true, true,
       "Warning: catalogue " + bz2 + " is " + older +
           "; read all the same (--allow-older-catalogue)"},
      {"past the build's age limit", nullptr, 30, true, true, false,
       "Catalogue " + bz2 +
           " refused: expired: setup-timestamp 2023-11-14 22:13:20 UTC "
           "(1700000000) is more than 30 days before the clock, "},
      {"unsigned (--allow-unsigned), older and stale", "1800000000", 30, false, false, true,
       "Warning: catalogue " + bz2 + " has no signature"},
  };
  AllowUnsignedOption.process(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageDatabase::clear_all();
    PackageDatabase::installed_db_read = true;
    served.clear();
    run.questions.asked.clear();
    served[bz2] = bzip2_of(ini);
    if (c.signed_)
      served[sig] = sig_a;
    const std::string stamp_file = in_root("timestamp");
    DeleteFileA(stamp_file.c_str());
    if (c.root)
      write_file(stamp_file, c.root);
    run.state.root_timestamp_at_start.reset(); // a new run
    trusted_keys.max_age_days = c.max_age_days;
    if (c.allow_older)
      AllowOlderCatalogueOption.process(nullptr);
    else
      AllowOlderCatalogueOption.reset();
    selected_sites = {MirrorSite(a)};

    size_t mark = log_mark();
    EXPECT_EQ(fetch_site_catalogues(run.context, serve), c.read ? 1 : 0);
    std::vector<std::string> lines = log_since(mark);
    EXPECT_TRUE(logged(lines, c.log_line)) << c.log_line;
    EXPECT_EQ(package("tool") != nullptr, c.read);
    if (c.read) {
      EXPECT_TRUE(boxes_asked().empty());
    } else {
      ASSERT_EQ(boxes_asked(), std::vector<int>{IDS_CATALOGUE_REFUSED});
      const std::string& text = run.questions.asked[0].text;
      EXPECT_NE(text.find("2023-11-14 22:13:20 UTC (1700000000)"), std::string::npos) << text;
      EXPECT_NE(text.find(c.root ? "(1700000001)" : "before the clock"), std::string::npos) << text;
      // On screen: the reason in Russian with both dates, and what to do.
      const std::string& shown = run.questions.asked[0].shown;
      EXPECT_NE(shown.find(
                    ansi(c.root ? "каталог старее последнего использованного" : "каталог устарел")),
                std::string::npos)
          << shown;
      EXPECT_NE(shown.find("2023-11-14 22:13:20 UTC (1700000000)"), std::string::npos) << shown;
      EXPECT_NE(shown.find(c.root ? "(1700000001)" : ansi("сейчас")), std::string::npos) << shown;
      EXPECT_NE(shown.find(c.root ? "--allow-older-catalogue" : ansi("Выберите другой сайт")),
                std::string::npos)
          << shown;
    }
  }
  AllowOlderCatalogueOption.reset();

  // A second pass of the same run (the wizard gone back) holds the
  // catalogues to the date the first found, not to the one it wrote.
  served[sig] = sig_a;
  trusted_keys.max_age_days = 0;
  write_file(in_root("timestamp"), "1700000000");
  run.state.root_timestamp_at_start.reset();
  EXPECT_EQ(fetch_site_catalogues(run.context, serve), 1);
  write_file(in_root("timestamp"), "1700000005");
  EXPECT_EQ(fetch_site_catalogues(run.context, serve), 1);
  EXPECT_TRUE(boxes_asked().empty());

  // The local directory's copies are read whatever their age.
  put(local_dir, "kept\\setup.ini", ini);
  put(local_dir, "kept\\setup.ini.sig", sig_a);
  PackageDatabase::clear_all();
  PackageDatabase::installed_db_read = true;
  run.questions.asked.clear();
  write_file(in_root("timestamp"), "1800000000");
  trusted_keys.max_age_days = 30;
  source = SOURCE_LOCALDIR;
  EXPECT_GE(search_local_directory(run.context), 1);
  EXPECT_NE(package("tool"), nullptr);
  EXPECT_TRUE(boxes_asked().empty());
}
