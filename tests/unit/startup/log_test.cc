#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "startup/log.h"
#include "startup/state.h"
#include "string_ids.h"
#include "support/ansi.h"
#include "support/temp_dir.h"

namespace {
// Pattern of the date and time in front of a normal entry, including the blank that separates them
// from the text.
const char* const stamp = "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ";

// regex_match() has to cover the whole text, so a pattern without its line end, or any extra
// output, makes the check fail.
bool matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

TEST(Log, NormalEntriesCarryATimeStampDetailedOnesDoNot) {
  LogFile log;
  log.log(LOG_DETAIL) << "detail " << 42 << end_entry;
  log.log(LOG_NORMAL) << "normal" << end_entry;
  // An entry of several lines gets one stamp at its start, and its own line end stays part of the
  // text.
  log.log(LOG_NORMAL) << "line one\nline two\n" << end_entry;
  ASSERT_EQ(log.entries().size(), 3u);
  EXPECT_EQ(log.entries()[0].level, LOG_DETAIL);
  EXPECT_EQ(log.entries()[0].text, "detail 42");
  EXPECT_EQ(log.entries()[1].level, LOG_NORMAL);
  EXPECT_TRUE(matches(log.entries()[1].text, std::string(stamp) + "normal"))
      << log.entries()[1].text;
  EXPECT_TRUE(matches(log.entries()[2].text, std::string(stamp) + "line one\nline two\n"));
  EXPECT_GT(log.entries()[1].time, 1500000000u);
}

TEST(Log, TextWithoutAStartedEntryBecomesANormalEntry) {
  LogFile log;
  log.log(LOG_DETAIL) << "first" << end_entry;
  // The entry before is closed, so this text belongs to none. It is kept as a normal entry with a
  // stamp instead of being dropped.
  log << "loose" << end_entry;
  ASSERT_EQ(log.entries().size(), 2u);
  EXPECT_EQ(log.entries()[0].text, "first");
  EXPECT_EQ(log.entries()[1].level, LOG_NORMAL);
  EXPECT_TRUE(matches(log.entries()[1].text, std::string(stamp) + "loose"));
}

TEST(Log, AnEntryLeftOpenGoesOnCollectingUntilItIsClosed) {
  // The help text is written so: one entry started, the closing line of
  // exit() ends it.
  LogFile log;
  log.log(LOG_DETAIL) << "\nusage\n";
  // Starting a new level does not close the open entry. Both texts end up in one, the level is
  // that of the last log() call, and the stamp goes in front of everything, even the part begun as
  // detail.
  log.log(LOG_NORMAL) << "closing" << end_entry;
  log.log(LOG_DETAIL) << "next" << end_entry;
  ASSERT_EQ(log.entries().size(), 2u);
  EXPECT_EQ(log.entries()[0].level, LOG_NORMAL);
  EXPECT_TRUE(matches(log.entries()[0].text, std::string(stamp) + "\nusage\nclosing"))
      << log.entries()[0].text;
  EXPECT_EQ(log.entries()[1].text, "next");
}

TEST(Log, RejectsInvalidLevelsAndForeignStreams) {
  LogFile log;
  // 0 is rejected here although set_file() and file_name() take it as the key of the normal file.
  for (int level : {0, 3, -1}) {
    try {
      log.log(level);
      ADD_FAILURE() << "level " << level << " accepted";
    } catch (std::invalid_argument* e) {
      EXPECT_STREQ(e->what(), "Invalid log_level");
    }
  }
  std::ostringstream plain;
  // end_entry works on a log only. Put into any other stream it throws instead of being ignored.
  EXPECT_THROW(plain << end_entry, std::bad_cast);
}

TEST(Log, FileRecordsAreKeyedAndOrderedIgnoringCase) {
  LogFile log;
  EXPECT_EQ(log.file_name(LOG_DETAIL), "<no log was in use>");
  log.set_file(LOG_DETAIL, "B.full", false);
  log.set_file(LOG_DETAIL, "a.full", false);
  // Two records are detailed, and the first by name is returned. Ignoring case, "a.full" comes
  // before "B.full"; by plain character codes it would be the other way round.
  EXPECT_EQ(log.file_name(LOG_DETAIL), "a.full");
  log.set_file(0, "A.FULL", true); // same record as "a.full", now normal
  EXPECT_EQ(log.file_name(LOG_DETAIL), "B.full");
  EXPECT_EQ(log.file_name(0), "A.FULL");
  log.clear_files();
  EXPECT_EQ(log.file_name(0), "<no log was in use>");
}

// The files hold each entry once it is closed, without waiting for exit.
TEST(Log, WritesNormalFileAppendedAndDetailedFileOverwrittenAsEntriesClose) {
  TempDir dir("log_write");
  std::string normal = dir.file("setup.log"), full = dir.file("setup.log.full");
  write_file(normal, "old run\n");
  write_file(full, "old detail\n");

  LogFile log;
  log.set_file(LOG_DETAIL, full, false);
  log.set_file(0, normal, true);
  log.log(LOG_DETAIL) << "only detailed" << end_entry;
  log.log(LOG_NORMAL) << "everywhere" << end_entry;
  log.log(LOG_DETAIL) << "" << end_entry;
  log.log(LOG_DETAIL) << "ends with line end\n" << end_entry;

  EXPECT_TRUE(matches(read_text(normal), std::string("old run\n") + stamp + "everywhere\n"))
      << read_text(normal);
  EXPECT_TRUE(matches(read_text(full), std::string("only detailed\n") + stamp +
                                           "everywhere\n\nends with line end\n"))
      << read_text(full);
}

TEST(Log, WritingCreatesMissingDirectories) {
  TempDir dir("log_dirs");
  std::string name = dir.path() + "/var/log/setup.log";
  LogFile log;
  log.set_file(0, name, false);
  log.log(LOG_NORMAL) << "x" << end_entry;
  log.finish_files();
  EXPECT_TRUE(matches(read_text(name), std::string(stamp) + "x\n"));
}

// The files move when the local directory is saved: the new ones get the
// run so far, the old ones are put back as they were before the run, and a
// file that stays is not written again.
TEST(Log, MovedFilesGetTheRunSoFarAndTheOldOnesArePutBack) {
  TempDir dir("log_move");
  std::string old_normal = dir.file("setup.log"), old_full = dir.file("setup.log.full");
  std::string new_dir = dir.path() + "\\root\\var\\log";
  write_file(old_normal, "old run\n");
  LogFile log;
  log.set_file(LOG_DETAIL, old_full, false);
  log.set_file(0, old_normal, true);
  log.log(LOG_NORMAL) << "before" << end_entry;
  log.log(LOG_DETAIL) << "detail" << end_entry;
  ASSERT_TRUE(file_exists(old_full));

  log.replace_files(
      {{LOG_DETAIL, new_dir + "/setup.log.full", false}, {0, new_dir + "/setup.log", true}});
  EXPECT_EQ(read_text(old_normal), "old run\n");
  EXPECT_FALSE(file_exists(old_full)) << "made by this run only";
  log.log(LOG_NORMAL) << "after" << end_entry;
  log.replace_files(
      {{LOG_DETAIL, new_dir + "/SETUP.LOG.FULL", false}, {0, new_dir + "/setup.log", true}});
  log.log(LOG_DETAIL) << "last" << end_entry;
  EXPECT_TRUE(matches(read_text(new_dir + "/setup.log.full"),
                      std::string(stamp) + "before\ndetail\n" + stamp + "after\nlast\n"))
      << read_text(new_dir + "/setup.log.full");
  EXPECT_TRUE(matches(read_text(new_dir + "/setup.log"),
                      std::string(stamp) + "before\n" + stamp + "after\n"))
      << read_text(new_dir + "/setup.log");

  // Moved back: the overwritten file gets its old content again, the new
  // directories go.
  write_file(old_full, "old detail\n");
  log.replace_files({{LOG_DETAIL, old_full, false}});
  log.replace_files({{LOG_DETAIL, new_dir + "/setup.log.full", false}});
  EXPECT_EQ(read_text(old_full), "old detail\n");
  log.clear_files();
  EXPECT_FALSE(file_exists(dir.path() + "\\root"));
}

// A block's lines reach the files when it closes, together; after the
// closing line nothing more is written.
TEST(Log, BlocksAreWrittenWhenTheyCloseAndNothingAfterTheEnd) {
  TempDir dir("log_blocks");
  std::string full = dir.file("setup.log.full");
  LogFile log;
  log.set_file(LOG_DETAIL, full, false);
  {
    LogBlock block(log);
    log.log(LOG_DETAIL) << "held" << end_entry;
    EXPECT_EQ(read_text(full), "");
  }
  EXPECT_EQ(read_text(full), "held\n");
  log.finish_files();
  log.log(LOG_DETAIL) << "after the end" << end_entry;
  EXPECT_EQ(read_text(full), "held\n");
  EXPECT_EQ(log.entries().back().text, "after the end");
}

TEST(LogExit, LogsStatusAndClosingLineThenWritesFiles) {
  TempDir dir("log_exit");
  std::string normal = dir.file("setup.log"), full = dir.path() + "/sub/setup.log.full";
  // The block runs in a child process, so exit_msg changes only there. The parent sees the exit
  // code and the files.
  EXPECT_EXIT(
      {
        LogFile log;
        log.set_file(LOG_DETAIL, full, false);
        log.set_file(0, normal, true);
        exit_msg = IDS_INSTALL_INCOMPLETE;
        log.log(LOG_DETAIL) << "work" << end_entry;
        log.exit(7);
      },
      testing::ExitedWithCode(7), "");
  // The file was set with forward slashes, but the note shows its path with backslashes, so the
  // expected text is built separately.
  std::string full_native = dir.path() + "\\sub\\setup.log.full";
  std::string note = ansi("note: Установка не завершена. Смотрите ") + full_native +
                     ansi(" для получения подробной информации.");
  std::string note_pattern;
  // strchr() also finds the terminating zero of the list, hence the extra test of `c`. A path such
  // as C:\a becomes C:\\a in the pattern.
  for (char c : note) // escape regex metacharacters of the path
    note_pattern += std::string(strchr("\\.^$|()[]{}*+?", c) && c ? "\\" : "") + c;
  EXPECT_TRUE(matches(read_text(full), std::string("work\n") + stamp + note_pattern + "\n" + stamp +
                                           "Ending ferrix install\n"))
      << read_text(full);
  // The detailed entry "work" is absent here, while the note and the closing line are normal
  // entries and reach both files.
  EXPECT_TRUE(matches(read_text(normal), std::string(stamp) + note_pattern + "\n" + stamp +
                                             "Ending ferrix install\n"));
}

TEST(LogExit, WithoutStatusEndsWithTheClosingLine) {
  TempDir dir("log_exit0");
  std::string normal = dir.file("setup.log");
  EXPECT_EXIT(
      {
        LogFile log;
        log.set_file(0, normal, false);
        exit_msg = 0;
        log.exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(matches(read_text(normal), std::string(stamp) + "Ending ferrix install\n"));
}

TEST(LogExit, LinesHeldInBlocksStillOpenComeBeforeTheClosingLine) {
  TempDir dir("log_exit_block");
  std::string full = dir.file("setup.log.full");
  // The block is still open when exit() is called, so its lines have not yet been handed over by
  // its end. exit() has to bring them out itself, and ahead of the closing line.
  EXPECT_EXIT(
      {
        LogFile log;
        log.set_file(LOG_DETAIL, full, false);
        exit_msg = 0;
        LogBlock unfinished(log);
        log.log(LOG_DETAIL) << "fetch that never ended" << end_entry;
        log.exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(matches(read_text(full),
                      std::string("fetch that never ended\n") + stamp + "Ending ferrix install\n"))
      << read_text(full);
}

// While the first caller of exit writes the files, a second one on another
// thread must not end the process: it waits, and the first one's code ends it.
LogFile* racing_log = nullptr;
void exit_from_another_thread() {
  static bool started = false;
  if (started)
    return;
  started = true;
  std::thread([] { racing_log->exit(5); }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

TEST(LogExit, ASecondCallerOnAnotherThreadWaitsForTheFirst) {
  TempDir dir("log_exit_race");
  std::string full = dir.file("setup.log.full");
  EXPECT_EXIT(
      {
        racing_log = new LogFile;
        racing_log->set_file(LOG_DETAIL, full, false);
        exit_msg = 0;
        log_exit_hook = exit_from_another_thread;
        racing_log->log(LOG_DETAIL) << "work" << end_entry;
        racing_log->exit(3);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_TRUE(matches(read_text(full), std::string("work\n") + stamp + "Ending ferrix install\n"))
      << read_text(full);
}

TEST(LogExit, UnopenableDetailedFileIsFatalAfterTheNormalFile) {
  TempDir dir("log_fatal");
  std::string normal = dir.file("setup.log"), full = dir.file("setup.log.full");
  CreateDirectoryA(full.c_str(), nullptr); // a directory cannot be opened for writing
  EXPECT_EXIT(
      {
        unattended_mode = true; // the box is logged, not shown
        LogFile log;
        log.set_file(LOG_DETAIL, full, false);
        log.set_file(0, normal, true);
        log.log(LOG_NORMAL) << "before" << end_entry;
        log.exit(0);
      },
      testing::ExitedWithCode(1), "");
  // exit() was asked for code 0, but the file that could not be opened turns it into 1. The normal
  // file is nevertheless complete, closing line included.
  EXPECT_TRUE(matches(read_text(normal),
                      std::string(stamp) + "before\n" + stamp + "Ending ferrix install\n"))
      << read_text(normal);
}
} // namespace
