// Throughput of lexing and parsing a large catalogue. Not run by default:
//   unit_catalogue_language --gtest_also_run_disabled_tests --gtest_filter=*Benchmark*
#include "catalogue/ini_parse.h"
#include "recording_builder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace {

// Generates a synthetic catalogue in memory, times draining its stream alone and then a full parse
// of the same text, and prints the averages over five rounds. The parse works on shared state that
// init_catalogue_parse sets up, so each round makes a new stream, builder and feedback and hands
// them over before parse_catalogue runs. The builder used there drops what it is told except for a
// package count, which shows that the parse got through the whole text.
class SilentBuilder : public RecordingBuilder {};

// Empty overrides keep the measured time to scanning, parsing and the calls themselves;
// RecordingBuilder would add the cost of storing events.
class NullBuilder : public IniDBBuilder {
public:
  void set_timestamp(const std::string&) override {}
  void set_setup_version(const std::string&) override {}
  void begin_package(const std::string&) override { ++packages; }
  void set_version(const std::string&) override {}
  void set_sdesc(const std::string&) override {}
  void set_ldesc(const std::string&) override {}
  void set_install(const std::string&) override {}
  void set_source(const std::string&, const std::string&) override {}
  void add_source_file(const unsigned char[16], const std::string&, const std::string&) override {}
  void set_trust(int) override {}
  void add_category(const std::string&) override {}
  void begin_depends() override {}
  void begin_predepends() override {}
  void set_priority(const std::string&) override {}
  void set_installed_size(const std::string&) override {}
  void set_maintainer(const std::string&) override {}
  void set_architecture(const std::string&) override {}
  void set_install_size(const std::string&) override {}
  void set_install_md5(const unsigned char[16]) override {}
  void set_source_md5(const unsigned char[16]) override {}
  void begin_recommends() override {}
  void begin_suggests() override {}
  void begin_replaces() override {}
  void begin_conflicts() override {}
  void begin_provides() override {}
  void begin_build_depends() override {}
  void begin_binaries() override {}
  void add_description_line(const std::string&) override {}
  void set_source_package(const std::string&) override {}
  void set_source_package_version(const std::string&) override {}
  void add_and_clause() override {}
  void add_alternative(const std::string&) override {}
  void set_operator(version_operator) override {}
  void set_operator_version(const std::string&) override {}
  void set_install_sha256(const unsigned char[32]) override {}
  void set_source_sha256(const unsigned char[32]) override {}

  // Stays below the generated number if the parse stops early, which the benchmark checks.
  int packages = 0;
};

// The modulo terms vary the text from package to package: i = 205 gives pkg205, libbar5 and
// version 1.2.2-1. The long description spans two lines, so quoted text with a line feed is
// measured too.
std::string generated_catalogue(int packages) {
  std::string text = "setup-timestamp: 1234567890\nsetup-version: 2.579\n\n";
  const char md5[] = "0123456789abcdef0123456789abcdef";
  for (int i = 0; i < packages; ++i) {
    std::string n = "pkg" + std::to_string(i);
    text += "@ " + n + "\nsdesc: \"Short description of " + n +
            "\"\nldesc: \"Long description of " + n +
            " that goes on\nover a second line of text.\"\ncategory: Devel Libs\n" +
            "requires: libfoo libbar" + std::to_string(i % 100) + " crypt\nversion: 1.2." +
            std::to_string(i % 7) + "-1\ninstall: release/" + n + "/" + n +
            "-1.2.3-1.tar.bz2 123456 " + md5 + "\nsource: release/" + n + "/" + n +
            "-1.2.3-1-src.tar.bz2 234567 " + md5 + "\n[prev]\nversion: 1.2.2-1\ninstall: release/" +
            n + "/" + n + "-1.2.2-1.tar.bz2 120000 " + md5 + "\n\n";
  }
  return text;
}

// Uses the steady clock, so a change of the system time cannot distort a measurement.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(CatalogueParserBenchmark, DISABLED_TwentyThousandPackages) {
  const std::string text = generated_catalogue(20000);
  const int rounds = 5;

  double read_time = 0, parse_time = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    // The baseline reads in blocks of 8192 bytes, the largest request the scanner makes.
    TextStream plain(text);
    char buffer[8192];
    size_t total = 0;
    for (ssize_t got; (got = plain.read(buffer, sizeof buffer)) > 0;)
      total += static_cast<size_t>(got);
    read_time += seconds_since(start);
    // Checked after the clock is read, so the comparison is not timed.
    ASSERT_EQ(total, text.size());

    // Restarted before the stream is built, so both timings include that construction.
    start = std::chrono::steady_clock::now();
    TextStream stream(text);
    NullBuilder builder;
    IniParseFeedback feedback;
    init_catalogue_parse(&stream, &builder, &feedback);
    ASSERT_EQ(parse_catalogue(), 0);
    parse_time += seconds_since(start);
    ASSERT_EQ(parse_error_count, 0) << parse_error_text;
    ASSERT_EQ(builder.packages, 20000);
  }
  std::printf("catalogue: %zu bytes, 20000 packages\n", text.size());
  // The ratio needs no division by rounds, since it would cancel out.
  std::printf("read only: %.4f s, lex+parse: %.4f s, ratio %.1f\n", read_time / rounds,
              parse_time / rounds, parse_time / read_time);
}

} // namespace
