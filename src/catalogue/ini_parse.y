/* setup.ini grammar. Fires the builder's events as the parts of a
   catalogue are recognised; keeps no catalogue data of its own. */

%define api.prefix {ini}
%define parse.error custom
%expect 0

%code requires {
#include <string>

struct md5_digest {
  unsigned char bytes[16];
};
}

%code {
#include "catalogue/ini_builder.h"
#include "catalogue/ini_parse.h"

#include <new>

int inilex();
static void inierror(const char* message) { report_parse_error(message); }
// A junk line gives one error per byte: past the listed ones, errors are
// only counted, so their texts are not built.
static bool error_list_full() { return parse_error_count >= max_parse_error_messages; }
static void report_unrecognized_line() {
  report_parse_error(error_list_full() ? std::string()
                                       : "unrecognized line " + std::to_string(line_number) +
                                             " (do you have the latest setup?)");
}

#define YYINITDEPTH 1000
#define YYMAXDEPTH 1000

namespace {

IniDBBuilder& events() { return *catalogue_builder(); }

// Text values are owned by the parser from the moment the scanner returns
// them; a rule's final action releases those of its symbols (the parser
// releases the ones it discards while recovering from an error).
void release(std::string* text) { release_text(text); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// A SHA-256 as the catalogue writes it: exactly 64 lower-case hex digits.
bool read_sha256(const std::string& word, unsigned char digest[32]) {
  if (word.size() != 64)
    return false;
  for (int i = 0; i < 32; ++i) {
    int high = hex_digit(word[2 * i]), low = hex_digit(word[2 * i + 1]);
    if (high < 0 || low < 0)
      return false;
    digest[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

// The last word of an install or source line, after the size and the MD5:
// a SHA-256 fires `event`. Any other word there is the syntax error it was
// before a digest could stand in this place, reported as the parser did
// then: its message, and the "unrecognized line" of the recovery that
// dropped the word. The caller then recovers (YYERROR) as from that error.
bool take_sha256(const std::string& word,
                 void (IniDBBuilder::*event)(const unsigned char digest[32])) {
  unsigned char digest[32];
  if (read_sha256(word, digest)) {
    (events().*event)(digest);
    return true;
  }
  report_parse_error(error_list_full() ? std::string()
                                       : "syntax error, unexpected STRING, expecting NL");
  report_unrecognized_line();
  return false;
}

} // namespace
}

%union {
  std::string* text;
  md5_digest digest;
}

%destructor { release($$); } <text>

%token END 0 "$end"
%token <text> STRING
%token SETUP_TIMESTAMP SETUP_VERSION PACKAGEVERSION INSTALL SOURCE SDESC LDESC
%token CATEGORY DEPENDS REQUIRES APATH PPATH INCLUDE_SETUP EXCLUDE_PACKAGE DOWNLOAD_URL
%token T_PREV T_CURR T_TEST
%token <digest> MD5
%token INSTALLEDSIZE MAINTAINER PRIORITY DESCTAG DESCRIPTION FILESIZE ARCHITECTURE
%token SOURCEPACKAGE MD5LINE RECOMMENDS PREDEPENDS SUGGESTS CONFLICTS REPLACES PROVIDES
%token PACKAGENAME
%token <text> STRTOEOL
%token PARAGRAPH
%token <text> EMAIL
%token COMMA OR NL AT OPENBRACE CLOSEBRACE EQUAL GT LT GTEQUAL LTEQUAL OPENSQUARE
%token CLOSESQUARE BINARYPACKAGE BUILDDEPENDS STANDARDSVERSION FORMAT DIRECTORY FILES

%%

whole_file: setup_headers packageseparator packages
  ;

setup_headers: %empty
  | setup_headers header
  ;

header: SETUP_TIMESTAMP STRING { events().set_timestamp(*$2); } NL { release($2); }
  | SETUP_VERSION STRING { events().set_setup_version(*$2); } NL { release($2); }
  ;

packages: %empty
  | packages package packageseparator
  ;

packageseparator: %empty
  | packageseparator NL
  ;

package: packagename NL packagedata
  ;

packagename: AT STRING { events().begin_package(*$2); release($2); }
  | PACKAGENAME STRING { events().begin_package(*$2); release($2); }
  ;

packagedata: %empty
  | packagedata singleitem
  ;

singleitem: PACKAGEVERSION STRING NL { events().set_version(*$2); release($2); }
  | SDESC STRING NL { events().set_sdesc(*$2); release($2); }
  | LDESC STRING NL { events().set_ldesc(*$2); release($2); }
  | T_PREV NL { events().set_trust(1); }
  | T_CURR NL { events().set_trust(2); }
  | T_TEST NL { events().set_trust(3); }
  | PRIORITY STRING NL { events().set_priority(*$2); release($2); }
  | INSTALLEDSIZE STRING NL { events().set_installed_size(*$2); release($2); }
  | MAINTAINER STRING NL { events().set_maintainer(*$2); release($2); }
  | ARCHITECTURE packagearchspec NL
  | FILESIZE STRING NL { events().set_install_size(*$2); release($2); }
  | FORMAT STRING NL { release($2); }
  | DIRECTORY STRING NL { release($2); }
  | STANDARDSVERSION STRING NL { release($2); }
  | MD5LINE MD5 NL { events().set_install_md5($2.bytes); }
  | SOURCEPACKAGE source NL
  | CATEGORY categories NL
  | INSTALL STRING { events().set_install(*$2); } installmeta NL { release($2); }
  | SOURCE STRING STRING { events().set_source(*$2, *$3); } sourceMD5 sourceSHA256 NL
    { release($2); release($3); }
  | PROVIDES { events().begin_provides(); } packagelist NL
  | BINARYPACKAGE { events().begin_binaries(); } packagelist NL
  | CONFLICTS { events().begin_conflicts(); } versionedpackagelist NL
  | DEPENDS { events().begin_depends(); } versionedpackagelist NL
  | REQUIRES { events().begin_depends(); } versionedpackagelistsp NL
  | PREDEPENDS { events().begin_predepends(); } versionedpackagelist NL
  | RECOMMENDS { events().begin_recommends(); } versionedpackagelist NL
  | SUGGESTS { events().begin_suggests(); } versionedpackagelist NL
  | REPLACES { events().begin_replaces(); } versionedpackagelist NL
  | BUILDDEPENDS { events().begin_build_depends(); } versionedpackagelist NL
  | FILES NL SourceFilesList
  | DESCTAG mlinedesc
  | error { report_unrecognized_line(); }
  ;

packagearchspec: %empty
  | packagearchspec STRING { events().set_architecture(*$2); release($2); }
  ;

categories: %empty
  | categories STRING { events().add_category(*$2); release($2); }
  ;

installmeta: %empty
  | STRING installMD5 { events().set_install_size(*$1); } installSHA256 { release($1); }
  ;

installMD5: %empty
  | MD5 { events().set_install_md5($1.bytes); }
  ;

sourceMD5: %empty
  | MD5 { events().set_source_md5($1.bytes); }
  ;

installSHA256: %empty
  | STRING {
      bool taken = take_sha256(*$1, &IniDBBuilder::set_install_sha256);
      release($1);
      if (!taken)
        YYERROR;
    }
  ;

sourceSHA256: %empty
  | STRING {
      bool taken = take_sha256(*$1, &IniDBBuilder::set_source_sha256);
      release($1);
      if (!taken)
        YYERROR;
    }
  ;

source: STRING { events().set_source_package(*$1); } versioninfo { release($1); }
  ;

versioninfo: %empty
  | OPENBRACE STRING CLOSEBRACE { events().set_source_package_version(*$2); release($2); }
  ;

mlinedesc: %empty
  | mlinedesc STRTOEOL NL { events().add_description_line(*$2); release($2); }
  | mlinedesc STRTOEOL PARAGRAPH { events().add_description_line(*$2); release($2); }
  ;

packagelist: packagelist COMMA { events().add_and_clause(); } packageentry
  | { events().add_and_clause(); } packageentry
  ;

packageentry: STRING { events().add_alternative(*$1); release($1); }
  | packageentry OR STRING { events().add_alternative(*$3); release($3); }
  ;

versionedpackagelist: { events().add_and_clause(); } versionedpackageentry
  | versionedpackagelist listseparator { events().add_and_clause(); } versionedpackageentry
  ;

versionedpackagelistsp: { events().add_and_clause(); } versionedpackageentry
  | versionedpackagelistsp { events().add_and_clause(); } versionedpackageentry
  ;

listseparator: %empty
  | COMMA
  | COMMA NL
  ;

versionedpackageentry: STRING { events().add_alternative(*$1); } versioncriteria architecture
    { release($1); }
  | versionedpackageentry OR STRING { events().add_alternative(*$3); } versioncriteria architecture
    { release($3); }
  ;

versioncriteria: %empty
  | OPENBRACE operator STRING CLOSEBRACE { events().set_operator_version(*$3); release($3); }
  ;

operator: EQUAL { events().set_operator(OP_EQUAL); }
  | LT { events().set_operator(OP_LESS_THAN); }
  | GT { events().set_operator(OP_GREATER_THAN); }
  | LTEQUAL { events().set_operator(OP_LESS_OR_EQUAL); }
  | GTEQUAL { events().set_operator(OP_GREATER_OR_EQUAL); }
  ;

architecture: %empty
  | OPENSQUARE architecturelist CLOSESQUARE
  ;

architecturelist: %empty
  | architecturelist STRING { release($2); }
  ;

SourceFilesList: %empty
  | SourceFilesList MD5 STRING STRING { events().add_source_file($2.bytes, *$3, *$4); } NL
    { release($3); release($4); }
  ;

%%

// Names tokens as the catalogue's users have always seen them: the end of
// input is "$end" and any other single character "$undefined".
static const char* token_name(yysymbol_kind_t kind) {
  if (kind == YYSYMBOL_YYUNDEF)
    return "$undefined";
  return yysymbol_name(kind);
}

static int yyreport_syntax_error(const yypcontext_t* context) {
  enum { max_expected = 4 };
  if (error_list_full()) {
    report_parse_error(std::string()); // counted only: no text to build
    return 0;
  }
  try {
    std::string message = "syntax error";
    yysymbol_kind_t unexpected = yypcontext_token(context);
    if (unexpected != YYSYMBOL_YYEMPTY) {
      message += ", unexpected ";
      message += token_name(unexpected);
      yysymbol_kind_t expected[max_expected];
      int count = yypcontext_expected_tokens(context, expected, max_expected);
      for (int i = 0; i < count; ++i) {
        message += i == 0 ? ", expecting " : " or ";
        message += token_name(expected[i]);
      }
    }
    report_parse_error(message);
    return 0;
  } catch (const std::bad_alloc&) {
    report_parse_error("syntax error");
    return YYENOMEM;
  }
}

int parse_catalogue() { return iniparse(); }
