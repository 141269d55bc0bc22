// Token-level behaviour of the setup.ini scanner.
#include "catalogue/ini_parse.h"
#include "catalogue/ini_parse.hh"
#include "recording_builder.h"

#include <gtest/gtest.h>

// Drives the scanner by hand, without the grammar: init_catalogue_parse attaches a stream, then
// inilex is called until it returns 0, and the tokens are compared with expected text or values. A
// token's value and position arrive in the globals inilval and line_number, so they are read
// before the next call. The text of STRING, STRTOEOL and EMAIL tokens is heap allocated and
// belongs to the caller, which deletes it. Every new init_catalogue_parse must drop what the scan
// before it left behind, and several tests depend on that.
int inilex();

namespace {

// Indexed by token - STRING, so the order must follow the token numbers without a gap: 272 - 258 =
// 14 is EXCLUDE_PACKAGE. A token added to the grammar needs its name at the same place here.
const char* const token_names[] = {"STRING",
                                   "SETUP_TIMESTAMP",
                                   "SETUP_VERSION",
                                   "PACKAGEVERSION",
                                   "INSTALL",
                                   "SOURCE",
                                   "SDESC",
                                   "LDESC",
                                   "CATEGORY",
                                   "DEPENDS",
                                   "REQUIRES",
                                   "APATH",
                                   "PPATH",
                                   "INCLUDE_SETUP",
                                   "EXCLUDE_PACKAGE",
                                   "DOWNLOAD_URL",
                                   "T_PREV",
                                   "T_CURR",
                                   "T_TEST",
                                   "MD5",
                                   "INSTALLEDSIZE",
                                   "MAINTAINER",
                                   "PRIORITY",
                                   "DESCTAG",
                                   "DESCRIPTION",
                                   "FILESIZE",
                                   "ARCHITECTURE",
                                   "SOURCEPACKAGE",
                                   "MD5LINE",
                                   "RECOMMENDS",
                                   "PREDEPENDS",
                                   "SUGGESTS",
                                   "CONFLICTS",
                                   "REPLACES",
                                   "PROVIDES",
                                   "PACKAGENAME",
                                   "STRTOEOL",
                                   "PARAGRAPH",
                                   "EMAIL",
                                   "COMMA",
                                   "OR",
                                   "NL",
                                   "AT",
                                   "OPENBRACE",
                                   "CLOSEBRACE",
                                   "EQUAL",
                                   "GT",
                                   "LT",
                                   "GTEQUAL",
                                   "LTEQUAL",
                                   "OPENSQUARE",
                                   "CLOSESQUARE",
                                   "BINARYPACKAGE",
                                   "BUILDDEPENDS",
                                   "STANDARDSVERSION",
                                   "FORMAT",
                                   "DIRECTORY",
                                   "FILES"};

// Takes ownership of the token's text and deletes it, so call it once per token and before the
// next inilex call.
std::string describe(int token) {
  // Values outside the named range are single characters or the undefined token 257; they are
  // shown as numbers below, such as "char 35" for #.
  if (token >= STRING && token <= FILES) {
    std::string out = token_names[token - STRING];
    if (token == STRING || token == STRTOEOL || token == EMAIL) {
      out += "(" + *inilval.text + ")";
      delete inilval.text;
    }
    return out;
  }
  return "char " + std::to_string(token);
}

// All tokens of `text`, space separated, with line_number after each NL.
std::string tokens(const std::string& text) {
  TextStream stream(text);
  RecordingBuilder builder;
  IniParseFeedback feedback;
  init_catalogue_parse(&stream, &builder, &feedback);
  std::string out;
  // Zero marks the end of input and is not listed.
  for (int token; (token = inilex()) != 0;) {
    if (!out.empty())
      out += ' ';
    out += describe(token);
  }
  return out;
}

// Guards the assumption behind token_names: a token inserted in the middle would shift every later
// number, and describe would print wrong names.
TEST(CatalogueLexer, TokensAreNumberedInNameTableOrder) {
  EXPECT_EQ(STRING, 258);
  EXPECT_EQ(EXCLUDE_PACKAGE, 272);
  EXPECT_EQ(DESCRIPTION, 282);
  EXPECT_EQ(PACKAGENAME, 293);
  EXPECT_EQ(NL, 299);
  EXPECT_EQ(FILES, 315);
}

// The expected text has the form that tokens returns: token names separated by spaces, with the
// text in parentheses for tokens that carry one.
struct LexCase {
  const char* input;
  const char* expected;
};

class CatalogueLexerTable : public testing::TestWithParam<LexCase> {};

TEST_P(CatalogueLexerTable, Tokens) {
  EXPECT_EQ(tokens(GetParam().input), GetParam().expected) << "input: " << GetParam().input;
}

// The inputs are C strings, so no row can hold a NUL byte; those inputs have their own test, which
// passes the length explicitly.
const LexCase lex_cases[] = {
    // Keywords, and the longer STRING when a word character follows.
    {"Version: version: VERSION:", "PACKAGEVERSION PACKAGEVERSION STRING(VERSION:)"},
    {"sdesc:x", "STRING(sdesc:x)"},
    {"install: Filename: category: Section:", "INSTALL INSTALL CATEGORY CATEGORY"},
    {"Build-Depends: Build-Depends-Indep:", "BUILDDEPENDS BUILDDEPENDS"},
    {"apath: ppath: include-setup: download-url:", "APATH PPATH INCLUDE_SETUP DOWNLOAD_URL"},
    // An unknown field at line start drops its line; elsewhere it is a word.
    {"VERSION: 1.0\nx", "STRING(x)"},
    {"Homepage: http://a \"b\nc\n", "STRING(c) NL"},
    {"a VERSION: 1.0\n", "STRING(a) STRING(VERSION:) STRING(1.0) NL"},
    {"Foo:bar\n", "STRING(Foo:bar) NL"},
    {"Foo: never ended", ""},
    // Comments only in column one and only with their line feed.
    {"# comment\nx", "STRING(x)"},
    {" # x\n", "char 35 STRING(x) NL"},
    {"#x", "char 35 STRING(x)"},
    // Carriage returns, spaces and tabs are skipped.
    {"a\r\nb \t\r\n", "STRING(a) NL STRING(b) NL"},
    // Trust tokens only without spaces.
    {"[curr] [test] [exp] [prev]", "T_CURR T_TEST T_TEST T_PREV"},
    {"[ curr]", "OPENSQUARE STRING(curr) CLOSESQUARE"},
    // Operators and separators.
    {"( ) << < >> > >= <= = , | @", "OPENBRACE CLOSEBRACE LT LT GT GT GTEQUAL LTEQUAL EQUAL COMMA "
                                    "OR AT"},
    {"<<=", "LT EQUAL"},
    // E-mail addresses against the package name marker.
    {"@foo", "AT STRING(foo)"},
    {"me@host.org", "EMAIL(me@host.org)"},
    {"me @host", "STRING(me) AT STRING(host)"},
    // Digests: exactly 32 lower-case hexadecimal digits.
    {"0123456789abcdef0123456789abcdef", "MD5"},
    {"0123456789abcdef0123456789abcde", "STRING(0123456789abcdef0123456789abcde)"},
    {"0123456789abcdef0123456789abcdef0", "STRING(0123456789abcdef0123456789abcdef0)"},
    {"0123456789ABCDEF0123456789abcdef", "STRING(0123456789ABCDEF0123456789abcdef)"},
    // Quoted text: line feeds and backslashes kept; a lone quote is a character.
    {"\"a b\nc\\\" d", "STRING(a b\nc\\) STRING(d)"},
    {"\"open x", "char 34 STRING(open) STRING(x)"},
    // Description text keeps spaces and carriage returns; a blank line ends it.
    {"Description: one\r\n\r\n two\n\nx", "DESCTAG STRTOEOL( one\r) NL STRTOEOL(\r) NL "
                                          "STRTOEOL( two) PARAGRAPH STRING(x)"},
    {"Description:\n\n\n\nx", "DESCTAG PARAGRAPH STRING(x)"},
    // The rest of a maintainer line is one text.
    {"Maintainer: A <a@b> \"q\nx y", "MAINTAINER STRING( A <a@b> \"q) NL STRING(x) STRING(y)"},
    // Bytes outside ASCII are character tokens; a NUL is undefined, not the end.
    {"\xe9t\xff x", "char 233 STRING(t) char 255 STRING(x)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CatalogueLexerTable, testing::ValuesIn(lex_cases));

// The lengths 3 and 10 count the NUL. Without them the string would end at it and the test would
// see only "a" or "Foo: ".
TEST(CatalogueLexer, NulByteIsUndefinedAndScanningGoesOn) {
  EXPECT_EQ(tokens(std::string("a\0b", 3)), "STRING(a) char 257 STRING(b)");
  // Inside a dropped line the NUL is dropped with the rest of the line.
  EXPECT_EQ(tokens(std::string("Foo: \0 b\nc", 10)), "STRING(c)");
}

// The byte 0x10 settles the order of the digits: low nibble first would give 0x01. It also shows
// that a parse can be set up with a null feedback.
TEST(CatalogueLexer, DigestBytesHighNibbleFirst) {
  TextStream stream("00ff10a0000000000000000000000001");
  RecordingBuilder builder;
  init_catalogue_parse(&stream, &builder, nullptr);
  ASSERT_EQ(inilex(), MD5);
  const unsigned char expected[16] = {0x00, 0xff, 0x10, 0xa0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(0, std::memcmp(inilval.digest.bytes, expected, 16));
}

TEST(CatalogueLexer, LineFeedsAreCountedEverywhere) {
  // quoted text (1), comment (1), dropped line (1), NL (1), PARAGRAPH (3)
  TextStream stream("\"a\nb\"\n# c\nFoo: d\nDescription: e\n\n\nx");
  RecordingBuilder builder;
  init_catalogue_parse(&stream, &builder, nullptr);
  std::vector<int> lines;
  for (int token; (token = inilex()) != 0;) {
    // Read after the token is returned, so line feeds inside it and in skipped lines before it are
    // counted. After NL the count is 3; the comment and the dropped line raise it to 5 before
    // DESCTAG, and the three line feeds of PARAGRAPH to 8.
    lines.push_back(line_number);
    if (token == STRING || token == STRTOEOL)
      delete inilval.text;
  }
  // STRING NL DESCTAG STRTOEOL PARAGRAPH STRING
  EXPECT_EQ(lines, (std::vector<int>{2, 3, 5, 5, 8, 8}));
}

TEST(CatalogueLexer, EndOfInputIsReturnedRepeatedlyInEveryMode) {
  // Each text runs out in a different state: ordinary words, description text, the rest of a
  // maintainer line, and a dropped unknown field.
  for (const char* text : {"x", "Description: d", "Maintainer: m", "Foo: f"}) {
    TextStream stream(text);
    RecordingBuilder builder;
    init_catalogue_parse(&stream, &builder, nullptr);
    int token;
    while ((token = inilex()) != 0)
      if (token == STRING || token == STRTOEOL)
        delete inilval.text;
    EXPECT_EQ(inilex(), 0) << text;
    EXPECT_EQ(inilex(), 0) << text;
    // Draining the text asks the stream for more once after its end; the two further inilex calls
    // must not touch it again.
    EXPECT_EQ(stream.reads_after_end, 1) << text << ": the stream is forgotten at its end";
  }
}

TEST(CatalogueLexer, NewParseStartsInNormalModeWithNothingBuffered) {
  // Ends while description text is still expected. If that mode survived, the next line would come
  // back as STRTOEOL instead of PACKAGENAME and STRING.
  EXPECT_EQ(tokens("Description: never ended"), "DESCTAG STRTOEOL( never ended)");
  EXPECT_EQ(tokens("Package: a"), "PACKAGENAME STRING(a)");
  // A parse abandoned halfway leaves buffered text behind; it is discarded.
  TextStream first("a b c d e f");
  RecordingBuilder builder;
  init_catalogue_parse(&first, &builder, nullptr);
  // Takes only "a", so the other words remain buffered. If they were kept, the tokens of "z" would
  // start with STRING(b).
  ASSERT_EQ(inilex(), STRING);
  delete inilval.text;
  EXPECT_EQ(tokens("z"), "STRING(z)");
}

TEST(CatalogueLexer, ReadsAtMost8192BytesAndReportsProgress) {
  // Needs at least three reads, as 20000 = 2 * 8192 + 3616, so the scanner has to join one word
  // across buffer refills.
  std::string text(20000, 'a');
  TextStream stream(text);
  RecordingBuilder builder;
  RecordingFeedback feedback;
  init_catalogue_parse(&stream, &builder, &feedback);
  ASSERT_EQ(inilex(), STRING);
  EXPECT_EQ(inilval.text->size(), text.size()); // one token across several reads
  delete inilval.text;
  EXPECT_EQ(inilex(), 0);
  // These are the sizes the scanner asked for, not the number of bytes it got.
  for (size_t request : stream.requests)
    EXPECT_LE(request, 8192u);
  // At least one report for each of the three reads is expected, and the last one must have both
  // numbers at the full length.
  ASSERT_GE(feedback.reports.size(), 3u);
  EXPECT_EQ(feedback.reports.back(), std::make_pair(20000ul, 20000ul));
}

TEST(CatalogueLexer, TokensSplitAcrossReadsAreWhole) {
  // Reads of one byte at a time must not change any token.
  std::string text = "Package: foo\nsdesc: \"a b\"\ninstall: p/f.tar.bz2 12 "
                     "0123456789abcdef0123456789abcdef\n";
  // The reference comes from a stream with its default read size; only the read size differs in
  // the second scan.
  std::string whole = tokens(text);
  // The second argument limits each read to one byte, so every keyword, quoted text and digest is
  // split at each possible place.
  TextStream stream(text, 1);
  RecordingBuilder builder;
  init_catalogue_parse(&stream, &builder, nullptr);
  std::string out;
  for (int token; (token = inilex()) != 0;)
    out += (out.empty() ? "" : " ") + describe(token);
  EXPECT_EQ(out, whole);
}

} // namespace
