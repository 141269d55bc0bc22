// What setup-cli.exe writes while the engine works: the texts of the
// redrawn lines, and the plain lines that go to a pipe or a file.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "console/console_progress.h"
#include "support/temp_dir.h"
#include "startup/text.h"

namespace {

TEST(ConsoleTexts, SizesAndDurations) {
  struct Size {
    long long bytes;
    const char* text;
  } sizes[] = {{0, "0 B"},
               {1023, "1023 B"},
               {1024, "1 KiB"},
               {1536 * 1024, "1.5 MiB"},
               {3LL << 30, "3.0 GiB"}};
  for (const Size& s : sizes)
    EXPECT_EQ(size_text(s.bytes), s.text) << s.bytes;
  struct Duration {
    long long seconds;
    const char* text;
  } durations[] = {{-1, "--:--"}, {0, "0:00"}, {65, "1:05"}, {3600 + 61, "1:01:01"}};
  for (const Duration& d : durations)
    EXPECT_EQ(clock_text(d.seconds), d.text) << d.seconds;
}

TEST(ConsoleTexts, FetchLineHasNamePercentBytesAndSpeed) {
  // Resumed at 1 MiB (the first count, at 1 s); a mebibyte more in two
  // seconds is 512 KiB/s, the part fetched before not counted.
  FetchLine fetch{"zeta-lib-1.0-1.tar.bz2", 4 << 20, 2 << 20, 500, 1 << 20, 1000};
  EXPECT_EQ(fetch_line_text(fetch, 3000),
            "  zeta-lib-1.0-1.tar.bz2                    50%  2.0 MiB / 4.0 MiB  512 KiB/s");
  FetchLine connecting{"a.tar.bz2", 100, 0, 0, -1, 0};
  EXPECT_EQ(fetch_line_text(connecting, 900),
            "  a.tar.bz2                                  0%  0 B / 100 B  0 B/s");
  FetchLine long_name{std::string(60, 'x'), 10, 0, 0, -1, 0};
  EXPECT_EQ(fetch_line_text(long_name, 0).substr(0, 43), "  " + std::string(40, 'x') + " ");
}

TEST(ConsoleTexts, TotalLineCountsTimeLeftFromThisRunsPace) {
  // 1 MiB of 3 MiB was there before (a resumed part); 1 MiB more came in
  // 4 s: the last MiB takes 4 s more.
  EXPECT_EQ(total_line_text(2 << 20, 3 << 20, 1 << 20, 1000, 5000),
            "  Total  66%  2.0 MiB / 3.0 MiB  0:04 left");
  EXPECT_EQ(total_line_text(0, 3 << 20, 0, 1000, 1000), "  Total   0%  0 B / 3.0 MiB  --:-- left");
}

// Standard output into a file for the life of the object.
class CapturedOutput {
public:
  CapturedOutput() : dir_("console_out"), path_(dir_.file("out.txt")) {
    file_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                        nullptr);
    saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file_);
  }
  ~CapturedOutput() { release(); }
  std::string text() {
    release();
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

private:
  void release() {
    if (!file_)
      return;
    SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    CloseHandle(file_);
    file_ = nullptr;
  }
  TempDir dir_;
  std::string path_;
  HANDLE file_ = nullptr, saved_ = nullptr;
};

void download_two(ConsoleProgress& out) {
  out.phase("download");
  out.fetch_started(0, "a.tar.bz2", 2048);
  out.fetch_started(1, "b.tar.bz2", 100);
  out.fetch_bytes(0, 1024);
  out.set_bar2(1024, 2148);
  out.fetch_ended(1, "no chosen site delivered it");
  out.fetch_ended(0, "");
  out.phase("install");
  out.set_bar2(10, 100); // the install's bar: no download line
  out.print("Summary: 1 installed");
}

TEST(ConsoleProgress, PlainModeWritesOneLineForEachPhaseAndFetchStartAndEnd) {
  CapturedOutput captured;
  ConsoleProgress out;
  out.set_mode(ConsoleMode::plain);
  download_two(out);
  EXPECT_EQ(captured.text(), "== download\n"
                             "Fetching a.tar.bz2 (2 KiB)\n"
                             "Fetching b.tar.bz2 (100 B)\n"
                             "Failed b.tar.bz2: no chosen site delivered it\n"
                             "Fetched a.tar.bz2\n"
                             "== install\n"
                             "Summary: 1 installed\n");
  EXPECT_EQ(out.fetch_failures(), (std::vector<std::pair<std::string, std::string>>{
                                      {"b.tar.bz2", "no chosen site delivered it"}}));
}

TEST(ConsoleProgress, QuietModeWritesOnlyWhatIsPrinted) {
  CapturedOutput captured;
  ConsoleProgress out;
  out.set_mode(ConsoleMode::quiet);
  download_two(out);
  out.note("Note: a box");
  EXPECT_EQ(captured.text(), "Summary: 1 installed\n");
  EXPECT_EQ(out.fetch_failures().size(), 1u);
}

TEST(ConsoleProgress, OutputThatIsNoConsoleIsPlain) {
  CapturedOutput captured;
  EXPECT_EQ(console_mode_for(false), ConsoleMode::plain);
  EXPECT_EQ(console_mode_for(true), ConsoleMode::quiet);
}

} // namespace
