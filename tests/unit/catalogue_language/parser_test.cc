// Event sequences, messages and results of the setup.ini parser.
#include "catalogue/ini_parse.h"
#include "recording_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Feeds catalogue text to the parser and compares three outcomes: the builder events in order, the
// error text, and the return value. The helper parse copies them out of the builder and the shared
// error globals, so that results of several parses can be held side by side. A table covers the
// grammar and its error recovery, and runs each case a second time with one byte per read. The
// other tests cover malformed digests, resetting between parses, the limit on messages, very long
// tokens and random input. A result of 0 does not mean there were no errors, only that the parser
// recovered from them; 1 means it gave up.
const char md5_a[] = "0123456789abcdef0123456789abcdef";
// Exactly 64 lower-case hexadecimal digits, the form accepted as a SHA-256; the malformed variants
// are derived from it.
const std::string sha_a = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";

// Holds copies, so it stays valid after the next parse resets the error globals. Check result and
// error_count separately: a parse that recovered has result 0 and a count above 0.
struct Parsed {
  int result;
  std::vector<std::string> events;
  std::string errors;
  int error_count;
};

// The chunk is the most bytes one read returns. The default of 1048576 is far above the 8192 the
// scanner asks for, so it has no effect; 1 forces a read for every byte.
Parsed parse(const std::string& text, size_t chunk = 1 << 20) {
  TextStream stream(text, chunk);
  RecordingBuilder builder;
  IniParseFeedback feedback;
  catalogue_name = "t";
  init_catalogue_parse(&stream, &builder, &feedback);
  Parsed out;
  out.result = parse_catalogue();
  out.events = builder.events;
  out.errors = parse_error_text;
  out.error_count = parse_error_count;
  return out;
}

// Events are not escaped: set_ldesc(Long text) holds a space itself. The result is fit for
// comparing with an expected string, not for splitting back into events.
std::string joined(const std::vector<std::string>& events) {
  std::string out;
  for (const std::string& event : events)
    out += (out.empty() ? "" : " ") + event;
  return out;
}

// The name is used only to describe the case in output. The other fields are compared exactly, so
// a change in the wording or the number of messages fails the case.
struct ParseCase {
  const char* name;
  std::string input;
  std::string events; // space separated
  int result;
  std::string errors; // line feed separated
};

// Found by googletest through its argument type; without it a failing case would be shown as the
// raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.name;
}

class CatalogueParserTable : public testing::TestWithParam<ParseCase> {};

TEST_P(CatalogueParserTable, EventsMessagesAndResult) {
  const ParseCase& c = GetParam();
  Parsed parsed = parse(c.input);
  EXPECT_EQ(joined(parsed.events), c.events);
  EXPECT_EQ(parsed.errors, c.errors);
  EXPECT_EQ(parsed.result, c.result);
  // Reading one byte at a time changes nothing.
  Parsed bytewise = parse(c.input, 1);
  // Compares the event lists themselves, which is stricter than comparing joined text, as it also
  // sees where one event ends and the next begins.
  EXPECT_EQ(bytewise.events, parsed.events);
  EXPECT_EQ(bytewise.errors, parsed.errors);
}

// Must stay above parse_cases, as must sha_a: these strings are initialized at run time in the
// order of their definition, and the table is built from them.
const std::string unrecognized = " (do you have the latest setup?)";

// In the recovery rows the first bad token gives a syntax error, and then each token skipped up to
// the line end, the bad one and the NL included, gives an "unrecognized" message. For "version: 1
// 2" these are the 2 and the NL, so three messages in all. A blank line must follow for the next
// package to parse; another item there abandons the parse. Events depend on how far a line got:
// set_version waits for the line end and is lost, while set_install and set_install_size have
// already fired. Operators appear as numbers: = 0, < 1, > 2, <= 3, >= 4.
const ParseCase parse_cases[] = {
    {"empty catalogue", "", "", 0, ""},
    {"headers in any order and number",
     "setup-version: 2.5\nsetup-timestamp: 1234\nsetup-version: 2.6\n\n\n@ a\n",
     "set_setup_version(2.5) set_timestamp(1234) set_setup_version(2.6) begin_package(a)", 0, ""},
    {"package name lines", "@ a\n\nPackage: b\n\n\n@ c\n",
     "begin_package(a) begin_package(b) begin_package(c)", 0, ""},
    {"simple items",
     "@ a\nsdesc: \"Short\"\nldesc: \"Long text\"\ncategory: Base Devel\nversion: 1.0-1\n"
     "Priority: optional\nInstalled-Size: 42\nMaintainer: Me <me@x.org>\nArchitecture: i386 all\n"
     "Size: 12\nFormat: 1.0\nDirectory: pool/a\nStandards-Version: 3.9\n",
     "begin_package(a) set_sdesc(Short) set_ldesc(Long text) add_category(Base) "
     "add_category(Devel) set_version(1.0-1) set_priority(optional) set_installed_size(42) "
     "set_maintainer( Me <me@x.org>) set_architecture(i386) set_architecture(all) "
     "set_install_size(12)",
     0, ""},
    {"trust lines", "@ a\n[prev]\n[curr]\n[test]\n[exp]\n",
     "begin_package(a) set_trust(1) set_trust(2) set_trust(3) set_trust(3)", 0, ""},
    {"install line with path only", "@ a\ninstall: p/a-1.tar.bz2\n",
     "begin_package(a) set_install(p/a-1.tar.bz2)", 0, ""},
    {"install line with size", "@ a\ninstall: p/a-1.tar.bz2 123\n",
     "begin_package(a) set_install(p/a-1.tar.bz2) set_install_size(123)", 0, ""},
    {"install line with size and digest: digest first",
     std::string("@ a\ninstall: p/a-1.tar.bz2 123 ") + md5_a + "\n",
     std::string("begin_package(a) set_install(p/a-1.tar.bz2) set_install_md5(") + md5_a +
         ") set_install_size(123)",
     0, ""},
    {"Filename, Size and MD5sum lines",
     std::string("Package: a\nFilename: f.deb\nMD5sum: ") + md5_a + "\nSize: 9\n",
     std::string("begin_package(a) set_install(f.deb) set_install_md5(") + md5_a +
         ") set_install_size(9)",
     0, ""},
    {"source line: path and size before digest",
     std::string("@ a\nsource: p/a-src.tar.bz2 456 ") + md5_a + "\nsource: q 7\n",
     std::string("begin_package(a) set_source(p/a-src.tar.bz2,456) set_source_md5(") + md5_a +
         ") set_source(q,7)",
     0, ""},
    {"requires: space separated entries", "@ a\nrequires: b c (>= 2) d | e\n",
     "begin_package(a) begin_depends add_and_clause add_alternative(b) add_and_clause "
     "add_alternative(c) set_operator(4) set_operator_version(2) add_and_clause "
     "add_alternative(d) add_alternative(e)",
     0, ""},
    {"Depends: alternatives and conditions", "@ a\nDepends: a (>= 1.0) | b, c\n",
     "begin_package(a) begin_depends add_and_clause add_alternative(a) set_operator(4) "
     "set_operator_version(1.0) add_alternative(b) add_and_clause add_alternative(c)",
     0, ""},
    {"all five operators and architecture brackets",
     "@ a\nDepends: a (= 1), b (<< 2) [i386 !amd64], c (< 3), d (>> 4) | e (> 5), f (<= 6), "
     "g (>= 7) []\n",
     "begin_package(a) begin_depends add_and_clause add_alternative(a) set_operator(0) "
     "set_operator_version(1) add_and_clause add_alternative(b) set_operator(1) "
     "set_operator_version(2) add_and_clause add_alternative(c) set_operator(1) "
     "set_operator_version(3) add_and_clause add_alternative(d) set_operator(2) "
     "set_operator_version(4) add_alternative(e) set_operator(2) set_operator_version(5) "
     "add_and_clause add_alternative(f) set_operator(3) set_operator_version(6) "
     "add_and_clause add_alternative(g) set_operator(4) set_operator_version(7)",
     0, ""},
    {"comma and line feed continue a list", "@ a\nDepends: b,\n c\nversion: 1\n",
     "begin_package(a) begin_depends add_and_clause add_alternative(b) add_and_clause "
     "add_alternative(c) set_version(1)",
     0, ""},
    {"every list kind",
     "@ a\nPre-Depends: b\nRecommends: b\nSuggests: b\nReplaces: b\nConflicts: b\n"
     "Build-Depends: b\nProvides: x, y | z\nBinary: b\n",
     "begin_package(a) begin_predepends add_and_clause add_alternative(b) begin_recommends "
     "add_and_clause add_alternative(b) begin_suggests add_and_clause add_alternative(b) "
     "begin_replaces add_and_clause add_alternative(b) begin_conflicts add_and_clause "
     "add_alternative(b) begin_build_depends add_and_clause add_alternative(b) begin_provides "
     "add_and_clause add_alternative(x) add_and_clause add_alternative(y) add_alternative(z) "
     "begin_binaries add_and_clause add_alternative(b)",
     0, ""},
    {"Source: with version", "@ a\nSource: bar (1.2)\nSource: baz\n",
     "begin_package(a) set_source_package(bar) set_source_package_version(1.2) "
     "set_source_package(baz)",
     0, ""},
    {"Files block",
     std::string("@ a\nFiles:\n ") + md5_a + " 12 a.dsc\n " + md5_a + " 34 a.tar.gz\nversion: 1\n",
     std::string("begin_package(a) add_source_file(") + md5_a + ",12,a.dsc) add_source_file(" +
         md5_a + ",34,a.tar.gz) set_version(1)",
     0, ""},
    {"description block, then more items after its blank line",
     "@ a\nDescription: short\n long\n .\n\nversion: 1\n\n@ b\n",
     "begin_package(a) add_description_line( short) add_description_line( long) "
     "add_description_line( .) set_version(1) begin_package(b)",
     0, ""},
    {"CR LF catalogue", "setup-timestamp: 7\r\n\r\n@ a\r\nversion: 1\r\nsdesc: \"A\"\r\n",
     "set_timestamp(7) begin_package(a) set_version(1) set_sdesc(A)", 0, ""},
    {"CR LF description keeps going past CR LF CR LF",
     "@ a\r\nDescription: x\r\n\r\nversion: 1\r\n",
     "begin_package(a) add_description_line( x\r) add_description_line(\r) "
     "add_description_line(version: 1\r)",
     0, ""},
    {"quoted text across lines is counted", "@ a\nldesc: \"one\ntwo\"\nversion: 1 2\n",
     "begin_package(a) set_ldesc(one\ntwo)", 0,
     "t line 4: syntax error, unexpected STRING, expecting NL\nt line 4: unrecognized line 4" +
         unrecognized + "\nt line 4: unrecognized line 4" + unrecognized},
    {"comment lines and unknown fields", "# top\n@ a\n# inside\nHomepage: x\nversion: 1\n",
     "begin_package(a) set_version(1)", 0, ""},
    {"last line without a line feed", "@ a\nversion: 1.0", "begin_package(a)", 0,
     "t line 2: syntax error, unexpected $end, expecting NL\nt line 2: unrecognized line 2" +
         unrecognized},
    {"source line without size; next package parses", "@ a\nsource: p\n\n@ b\n",
     "begin_package(a) begin_package(b)", 0,
     "t line 2: syntax error, unexpected NL, expecting STRING\nt line 2: unrecognized line 3" +
         unrecognized},
    {"# inside an sdesc line", "@ a\nsdesc: \"x\" # y\n\n@ b\n",
     "begin_package(a) begin_package(b)", 0,
     "t line 2: syntax error, unexpected $undefined, expecting NL\n"
     "t line 2: unrecognized line 2" +
         unrecognized + "\nt line 2: unrecognized line 2" + unrecognized +
         "\nt line 2: unrecognized line 2" + unrecognized},
    {"bad last item of a package survives", "@ a\nversion: 1 2\n\n@ b\nversion: 3\n",
     "begin_package(a) begin_package(b) set_version(3)", 0,
     "t line 2: syntax error, unexpected STRING, expecting NL\nt line 2: unrecognized line 2" +
         unrecognized + "\nt line 2: unrecognized line 2" + unrecognized},
    {"bad item followed by another item abandons", "@ a\nversion: 1 2\nsdesc: \"x\"\n",
     "begin_package(a)", 1,
     "t line 2: syntax error, unexpected STRING, expecting NL\nt line 2: unrecognized line 2" +
         unrecognized + "\nt line 2: unrecognized line 2" + unrecognized},
    {"item after a blank line abandons after one message", "@ a\n\nversion: 1\n",
     "begin_package(a)", 1, "t line 3: syntax error, unexpected PACKAGEVERSION, expecting $end"},
    {"header keyword inside a package", "@ a\nsetup-version: 2\n\n@ b\n",
     "begin_package(a) begin_package(b)", 0,
     "t line 2: syntax error, unexpected SETUP_VERSION\nt line 2: unrecognized line 2" +
         unrecognized + "\nt line 2: unrecognized line 2" + unrecognized +
         "\nt line 2: unrecognized line 2" + unrecognized},
    {"apath: outside a package abandons", "apath: x\n", "", 1,
     "t line 1: syntax error, unexpected APATH, expecting $end"},
    {"package name line without a name", "@\nversion: 1\n", "", 1,
     "t line 1: syntax error, unexpected NL, expecting STRING"},
    {"e-mail where a name is expected", "@ a\nversion: me@x\n\n", "begin_package(a)", 0,
     "t line 2: syntax error, unexpected EMAIL, expecting STRING\nt line 2: unrecognized line 2" +
         unrecognized + "\nt line 2: unrecognized line 2" + unrecognized},
    {"five allowed tokens are not listed", "@ a\nDepends: b (\n\n",
     "begin_package(a) begin_depends add_and_clause add_alternative(b)", 0,
     "t line 2: syntax error, unexpected NL\nt line 2: unrecognized line 3" + unrecognized},
    {"two allowed tokens are joined with or", "@ a\nProvides: x y\n\n",
     "begin_package(a) begin_provides add_and_clause add_alternative(x)", 0,
     "t line 2: syntax error, unexpected STRING, expecting COMMA or NL\nt line 2: unrecognized "
     "line 2" +
         unrecognized + "\nt line 2: unrecognized line 2" + unrecognized},
    {"description as the last line without a line feed", "@ a\nDescription: x", "begin_package(a)",
     0,
     "t line 2: syntax error, unexpected $end, expecting PARAGRAPH or NL\nt line 2: "
     "unrecognized line 2" +
         unrecognized},
    {"events before the failing token of a line fire", "setup-timestamp: 1 2\n", "set_timestamp(1)",
     1, "t line 1: syntax error, unexpected STRING, expecting NL"},
    {"install line with a stray word", "@ a\ninstall: p 12 34\n\n",
     "begin_package(a) set_install(p) set_install_size(12)", 0,
     "t line 2: syntax error, unexpected STRING, expecting NL\nt line 2: unrecognized line 2" +
         unrecognized + "\nt line 2: unrecognized line 2" + unrecognized},
    // SHA-256 digests: the last word of an install or source line.
    {"install line with MD5 and SHA-256",
     std::string("@ a\ninstall: p/a-1.tar.bz2 123 ") + md5_a + " " + sha_a + "\n",
     std::string("begin_package(a) set_install(p/a-1.tar.bz2) set_install_md5(") + md5_a +
         ") set_install_size(123) set_install_sha256(" + sha_a + ")",
     0, ""},
    {"install line with a SHA-256 in place of the MD5",
     "@ a\ninstall: p/a-1.tar.bz2 123 " + sha_a + "\nversion: 1\n",
     "begin_package(a) set_install(p/a-1.tar.bz2) set_install_size(123) set_install_sha256(" +
         sha_a + ") set_version(1)",
     0, ""},
    {"source lines with SHA-256 after the MD5 and in its place",
     std::string("@ a\nsource: s.tar.bz2 45 ") + md5_a + " " + sha_a + "\nsource: t 6 " + sha_a +
         "\n",
     std::string("begin_package(a) set_source(s.tar.bz2,45) set_source_md5(") + md5_a +
         ") set_source_sha256(" + sha_a + ") set_source(t,6) set_source_sha256(" + sha_a + ")",
     0, ""},
    {"64 hex digits elsewhere are words as before",
     "@ " + sha_a + "\nversion: " + sha_a + "\ncategory: " + sha_a + "\nrequires: " + sha_a +
         "\nsdesc: " + sha_a + "\ninstall: " + sha_a + " " + sha_a + "\n",
     "begin_package(" + sha_a + ") set_version(" + sha_a + ") add_category(" + sha_a +
         ") begin_depends add_and_clause add_alternative(" + sha_a + ") set_sdesc(" + sha_a +
         ") set_install(" + sha_a + ") set_install_size(" + sha_a + ")",
     0, ""},
    {"a SHA-256 then another word", "@ a\ninstall: p 12 " + sha_a + " x\n\n",
     "begin_package(a) set_install(p) set_install_size(12) set_install_sha256(" + sha_a + ")", 0,
     "t line 2: syntax error, unexpected STRING, expecting NL\nt line 2: unrecognized line 2" +
         unrecognized + "\nt line 2: unrecognized line 2" + unrecognized},
    {"an MD5 after the SHA-256", "@ a\nsource: p 12 " + sha_a + " " + md5_a + "\n\n",
     "begin_package(a) set_source(p,12) set_source_sha256(" + sha_a + ")", 0,
     "t line 2: syntax error, unexpected MD5, expecting NL\nt line 2: unrecognized line 2" +
         unrecognized + "\nt line 2: unrecognized line 2" + unrecognized},
};

// A word in the SHA-256's place that is not one is the error it always was,
// with the same messages, events and recovery; the line after it tells
// whether the parse survived as before.
TEST(CatalogueParser, MalformedSHA256IsTheErrorItWas) {
  // Each word misses the accepted form in its own way: length, case, a digit that is not
  // hexadecimal, or a plain number. Quoting does not help a word of the wrong length. All of them
  // reach the grammar as STRING, so one expected message serves for all.
  const std::string bad_words[] = {
      sha_a.substr(1),                                                    // 63 digits
      sha_a + "0",                                                        // 65
      "00112233445566778899AABBCCDDEEFF0123456789ABCDEF0F1E2D3C4B5A6978", // upper case
      sha_a.substr(0, 63) + "g",                                          // not hex
      "\"" + sha_a.substr(1) + "\"",                                      // quoted, 63 digits
      "12",
  };
  const std::string unrecognized_line = "t line 2: unrecognized line 2" + unrecognized;
  // Two tokens are skipped, the bad word and the line feed, hence two "unrecognized" lines after
  // the syntax error.
  const std::string message = "t line 2: syntax error, unexpected STRING, expecting NL\n" +
                              unrecognized_line + "\n" + unrecognized_line;
  for (const std::string& bad : bad_words) {
    // Both endings finish the bad line. The first adds a blank line and a new package, from which
    // the parser can go on; the second continues with an item of the same package, which makes it
    // give up.
    for (const char* after : {"\n\n@ b\n", "\nversion: 1\n"}) {
      SCOPED_TRACE(bad + " then " + after);
      // Here the bad word follows a valid MD5, while in the source line below it stands in the
      // MD5's place, so both positions of a SHA-256 are covered.
      Parsed install = parse("@ a\ninstall: p 12 " + std::string(md5_a) + " " + bad + after);
      EXPECT_EQ(install.errors, message);
      Parsed source = parse("@ a\nsource: p 12 " + bad + after);
      EXPECT_EQ(source.errors, message);
      // The second character tells the endings apart: a line feed for the blank line, the v of
      // "version" otherwise.
      const bool survives = after[1] == '\n';
      EXPECT_EQ(install.result, survives ? 0 : 1);
      EXPECT_EQ(source.result, survives ? 0 : 1);
      // The events for path, MD5 and size fire before the bad word is reached and are not taken
      // back; no SHA-256 event may appear.
      EXPECT_EQ(joined(install.events),
                std::string("begin_package(a) set_install(p) set_install_md5(") + md5_a +
                    ") set_install_size(12)" + (survives ? " begin_package(b)" : ""));
      EXPECT_EQ(joined(source.events), std::string("begin_package(a) set_source(p,12)") +
                                           (survives ? " begin_package(b)" : ""));
    }
  }
}

// Test names may hold only letters, digits and underscores, so the case names with their spaces
// and punctuation cannot be used. The index serves instead, and PrintTo supplies the readable
// name. Inserting a row renumbers the cases after it.
INSTANTIATE_TEST_SUITE_P(Cases, CatalogueParserTable, testing::ValuesIn(parse_cases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(CatalogueParser, ErrorsAreCountedAndResetByTheNextParse) {
  // The missing line feed costs two messages: the syntax error at the end of input and one
  // "unrecognized" line.
  Parsed bad = parse("@ a\nversion: 1.0");
  EXPECT_EQ(bad.error_count, 2);
  // The same text with its line feed is valid, so any count or text left here would come from the
  // parse before.
  Parsed good = parse("@ a\nversion: 1.0\n");
  EXPECT_EQ(good.error_count, 0);
  EXPECT_EQ(good.errors, "");
}

// A line of junk gives one message per byte: all are counted, the text
// keeps the first ones only.
TEST(CatalogueParser, MessagesOfAJunkCatalogueAreBounded) {
  // The byte 0x01 belongs to no word or keyword, so each one is a token of its own and is skipped
  // singly during recovery.
  Parsed junk = parse("@ a\n" + std::string(20000, '\x01') + "\n");
  EXPECT_EQ(junk.error_count, 20002); // the syntax error, then one per junk byte and the line end
  // Messages are separated by line feeds with none after the last, so the number of lines is one
  // more than the number of line feeds.
  size_t lines = std::count(junk.errors.begin(), junk.errors.end(), '\n') + 1;
  // The extra line is the closing note, which stands in for all messages beyond the limit.
  EXPECT_EQ(lines, size_t(max_parse_error_messages) + 1);
  EXPECT_EQ(junk.errors.substr(0, junk.errors.find('\n')),
            "t line 2: syntax error, unexpected $undefined");
  const std::string note = "\n(further errors are not listed)";
  // Has to stop the test on failure: with a shorter text the unsigned subtraction below would wrap
  // around and substr would throw.
  ASSERT_GE(junk.errors.size(), note.size());
  EXPECT_EQ(junk.errors.substr(junk.errors.size() - note.size()), note);
  // The text stays short although more than 20000 errors were counted.
  EXPECT_LT(junk.errors.size(), 10000u);
}

TEST(CatalogueParser, CatalogueEndingInsideDescriptionDoesNotLeak) {
  // No blank line closes the description, so the scanner is still in description mode when the
  // input ends. The next parse must nevertheless see "@ b" as the start of a package.
  Parsed first = parse("@ a\nDescription: x\n");
  EXPECT_EQ(joined(first.events), "begin_package(a) add_description_line( x)");
  Parsed second = parse("@ b\nversion: 1\n");
  EXPECT_EQ(joined(second.events), "begin_package(b) set_version(1)");
  EXPECT_EQ(second.errors, "");
  EXPECT_EQ(second.result, 0);
}

TEST(CatalogueParser, VeryLongTokensAndUnterminatedQuotes) {
  // 8 MiB, or 1024 times the scanner's largest read, so the token buffer has to grow many times.
  const size_t big = 8u << 20;
  std::string word(big, 'x');
  Parsed parsed = parse("@ a\nsdesc: \"" + word + "\"\nDescription: " + word + "\n");
  ASSERT_EQ(parsed.events.size(), 3u);
  // Comparing sizes avoids printing megabytes of text on a failure. The empty parentheses account
  // for the event's own characters.
  EXPECT_EQ(parsed.events[1].size(), big + std::string("set_sdesc()").size());
  // The space in the parentheses is the one after "Description:", which belongs to the line's
  // text.
  EXPECT_EQ(parsed.events[2].size(), big + std::string("add_description_line( )").size());

  // With no closing quote anywhere, the scanner can look for one up to the end of the text before
  // it falls back to a lone quote character.
  Parsed unterminated = parse("@ a\nsdesc: \"" + word + "\nversion: 1\n");
  EXPECT_EQ(unterminated.result, 1);
  // the lone quote, the word and the line feed: one syntax error and three
  // unrecognized lines, then "version:" outside the package abandons
  EXPECT_EQ(unterminated.error_count, 4);
}

TEST(CatalogueParser, ArbitraryBytesEndWithAResult) {
  // The fixed seed makes every run use the same texts. The engine's output is set by the C++
  // standard, and taking remainders avoids the distributions, whose results differ between
  // libraries.
  std::mt19937 random(12345);
  // Fragments of the real syntax let the random texts get past the first line and into lists,
  // digests, descriptions and recovery, which plain random bytes would rarely reach.
  const std::string pieces[] = {"@ ",
                                "Package: ",
                                "version: ",
                                "\n",
                                "\n\n",
                                "\"",
                                "(",
                                ")",
                                ">=",
                                ",",
                                "|",
                                "[",
                                "]",
                                "#",
                                "x",
                                "a@b",
                                md5_a,
                                "\r",
                                "requires: ",
                                "Depends: ",
                                "Description: ",
                                "Maintainer: ",
                                "Files:",
                                "install: ",
                                "Foo: "};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
      // About one piece in four is a single byte of any value, NUL included; std::string keeps it
      // like any other.
      if (random() % 4 == 0)
        text += static_cast<char>(random() % 256);
      else
        text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    }
    Parsed parsed = parse(text);
    // The exact outcome is not known for random text, so only the range is checked: 0 for a
    // finished parse, 1 for an abandoned one, and 2, which a Bison parser returns when memory runs
    // out.
    EXPECT_TRUE(parsed.result >= 0 && parsed.result <= 2) << parsed.result;
    // Count and text must agree: a counted error leaves a message, and no message appears without
    // a count.
    EXPECT_EQ(parsed.error_count == 0, parsed.errors.empty());
  }
}

} // namespace
