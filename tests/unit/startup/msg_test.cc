/*
 * Checks how boxes, questions and credential prompts are answered and logged, and how fatal ones
 * end the process. The helpers such as yesno() and note() are handed an object that gives the
 * answers: UnattendedQuestions decides by itself and writes to the shared log, while RunQuestions
 * chooses between that and a given screen at each call. As the log is shared by all tests, they
 * look at its last entry or at how much it has grown. Fatal cases run in a child process.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>

#include "startup/log.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "startup/unattended.h"
#include "string_ids.h"
#include "startup/exception.h"
#include "support/ansi.h"
#include "support/fatal_run.h"
#include "support/recording_feedback.h"
#include "support/temp_dir.h"

namespace {
// The cast is to a reference, so it throws if the installed log is not a LogFile, rather than
// giving a null pointer.
const LogFile& test_log() {
  return dynamic_cast<const LogFile&>(LogSingleton::get_instance());
}

// The stamp holds two blanks, at positions 10 and 19, so the text starts at 20. This works for
// normal entries only: a detailed one has no stamp and would lose its first two words. The log
// must not be empty.
std::string last_entry_text() {
  const std::string& text = test_log().entries().back().text;
  return text.substr(text.find(' ', text.find(' ') + 1) + 1); // without the time stamp
}

// The unattended answers: every box logged once and answered so that no
// data is lost, every prompt logged and answered "none shown".
struct Question {
  int string_id;
  int answer;
};

TEST(UnattendedAnswers, QuestionsGetTheAnswerThatKeepsDataSafe) {
  UnattendedQuestions unattended;
  const Question questions[] = {
      {IDS_CORRUPT_ARCHIVE, IDYES},    {IDS_INSTALL_ERROR, IDYES},
      {IDS_DOWNLOAD_INCOMPLETE, IDNO}, {IDS_ROOT_SLASH, IDYES},
      {IDS_ROOT_SPACE, IDYES},         {IDS_INSTALL_INCOMPLETE, IDNO}, // any other question: No
  };
  // Each question carries the argument "x" for a text with a place to fill in. Counting entries
  // before and after shows that answering does not log the same box twice.
  for (const Question& q : questions) {
    size_t before = test_log().entries().size();
    EXPECT_EQ(yesno(unattended, BoxOwner::wizard, q.string_id, "x"), q.answer) << q.string_id;
    EXPECT_EQ(test_log().entries().size(), before + 1) << "logged once";
  }
}

TEST(UnattendedAnswers, StringBoxesAreFormattedAndLoggedWithTheirKind) {
  UnattendedQuestions unattended;
  // Both arguments are put into the loaded text before it is logged, so the entry shows the
  // finished message and not its format.
  note(unattended, BoxOwner::wizard, IDS_SETUPINI_MISSING, "setup.ini", "http://example.org/");
  EXPECT_EQ(last_entry_text(),
            ansi("mbox note: Невозможно получить setup.ini из <http://example.org/>"));
  EXPECT_EQ(yesno(unattended, BoxOwner::wizard, IDS_DOWNLOAD_INCOMPLETE), IDNO);
  EXPECT_EQ(last_entry_text(), ansi("mbox yesno: Загрузка не завершена. Повторить?"));
  // The kind is free text given by the caller and appears after "mbox" in the log. With OK and
  // Cancel to choose from, the answer is Cancel.
  EXPECT_EQ(mbox(unattended, BoxOwner::none, "custom", MB_OKCANCEL, IDS_INSTALL_COMPLETE),
            IDCANCEL);
  EXPECT_EQ(last_entry_text(), ansi("mbox custom: Установка завершена"));
}

TEST(UnattendedAnswers, PlainBoxesAreLoggedUnderTheirCaption) {
  UnattendedQuestions unattended;
  // For plain boxes the buttons alone decide, as there is no string number to look up: OK for a
  // lone OK button, otherwise No, Abort or Cancel, the choice that does not go ahead.
  EXPECT_EQ(plain_box(unattended, BoxOwner::none, "Couldn't delete file x", "Warning", MB_OK),
            IDOK);
  EXPECT_EQ(last_entry_text(), "mbox Warning: Couldn't delete file x");
  EXPECT_EQ(plain_box(unattended, BoxOwner::none, "Delete?", "What's that doing there?", MB_YESNO),
            IDNO);
  EXPECT_EQ(last_entry_text(), "mbox What's that doing there?: Delete?");
  EXPECT_EQ(plain_box(unattended, BoxOwner::wizard, "again?", "", MB_ABORTRETRYIGNORE), IDABORT);
  // The icon flag shares one value with the button set, so the answer has to come from the button
  // bits alone.
  EXPECT_EQ(plain_box(unattended, BoxOwner::none, "in use", "In-use files detected",
                      MB_RETRYCANCEL | MB_ICONWARNING),
            IDCANCEL);
}

TEST(UnattendedAnswers, PromptsAreLoggedAndShowNothing) {
  UnattendedQuestions unattended;
  const struct {
    Credentials which;
    const char* line;
  } prompts[] = {
      {Credentials::proxy, "Proxy authentication required; unattended mode, the fetch fails"},
      {Credentials::server, "Server authentication required; unattended mode, the fetch fails"},
      {Credentials::ftp, "FTP authentication required; unattended mode, the fetch fails"},
  };
  for (const auto& p : prompts) {
    // One value is set and the other is not, which shows that the call leaves both as they were:
    // the user stays "kept" and the password stays without a value.
    std::optional<std::string> user("kept"), password;
    EXPECT_EQ(unattended.ask_credentials(p.which, user, password), 2);
    EXPECT_EQ(last_entry_text(), p.line);
    EXPECT_EQ(user, std::optional<std::string>("kept"));
    EXPECT_FALSE(password);
  }
}

// unattended_mode changes during a run (the express page clears it): each
// question goes where the mode says at the moment it is asked.
TEST(RunQuestionsTest, EachQuestionFollowsTheModeWhenItIsAsked) {
  RecordingQuestions screen;
  // The screen says Yes where the unattended answers say No to the same question, so the answer
  // alone tells which side was asked.
  screen.answer = [](const Box&) { return IDYES; };
  RunQuestions questions(screen);
  // The mode goes on and off again, so a value remembered from the construction or from the first
  // question would be noticed. `shown` runs 1, 1, 2, and the log grows by 0, 2 and 0 entries.
  const bool modes[] = {false, true, false};
  size_t shown = 0;
  for (bool unattended : modes) {
    unattended_mode = unattended;
    size_t before = test_log().entries().size();
    int answer = yesno(questions, BoxOwner::wizard, IDS_DOWNLOAD_INCOMPLETE);
    std::optional<std::string> user, password;
    int prompt = questions.ask_credentials(Credentials::server, user, password);
    if (!unattended)
      ++shown;
    EXPECT_EQ(screen.asked.size(), shown) << unattended;
    EXPECT_EQ(screen.prompts.size(), shown) << unattended;
    EXPECT_EQ(answer, unattended ? IDNO : IDYES);
    EXPECT_EQ(prompt, 2);
    EXPECT_EQ(test_log().entries().size(), before + (unattended ? 2 : 0))
        << "the unattended answers log the box and the prompt";
  }
  unattended_mode = false;
  ASSERT_EQ(screen.asked.size(), 2u);
  // The screen receives the finished text along with the string number, caption, buttons, kind and
  // owner.
  const Box& box = screen.asked[0];
  EXPECT_EQ(box.string_id, IDS_DOWNLOAD_INCOMPLETE);
  EXPECT_EQ(box.text, ansi("Загрузка не завершена. Повторить?"));
  EXPECT_EQ(box.caption, "Kartova Setup");
  EXPECT_EQ(box.type, unsigned(MB_YESNO));
  EXPECT_STREQ(box.kind, "yesno");
  EXPECT_EQ(box.owner, BoxOwner::wizard);
}

// Unattended mode answers a fatal box, but it does not let the program go on: both ways of
// reporting end with code 1. The mode is set inside the child and leaves this process unchanged.
TEST(FatalBox, EndsTheProgramWithCode1EvenUnattended) {
  EXPECT_EXIT(
      {
        unattended_mode = true;
        fatal(process_questions(), BoxOwner::none, IDS_LOG_OPEN_ERROR, "C:\\x");
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        unattended_mode = true;
        fatal_system_error("mount", ERROR_ACCESS_DENIED);
      },
      testing::ExitedWithCode(1), "");
}

// No string has the number 99, so loading it gives an empty text. A box with such a number ends
// the process with code 0 instead of showing nothing.
TEST(FatalBox, MissingStringEndsTheProcessWithCode0) {
  EXPECT_EQ(load_string(99), "");
  UnattendedQuestions unattended;
  EXPECT_EXIT(note(unattended, BoxOwner::none, 99), testing::ExitedWithCode(0), "");
}

TEST(SystemHelpers, VersionIsCachedAndSystemErrorsHaveTexts) {
  const OSVERSIONINFOA& first = os_version();
  // The same address on both calls shows that the result is kept and not filled in anew.
  EXPECT_EQ(&first, &os_version());
  // The same system as the older call reports it (its high bit is set on 9x).
  const DWORD version = GetVersion();
  // GetVersion() packs its numbers: the low word holds the major version in its low byte and the
  // minor one in its high byte, the high word holds the build. A low word of 0x0106 therefore
  // means major 6, minor 1.
  EXPECT_EQ(first.dwMajorVersion, LOBYTE(LOWORD(version)));
  EXPECT_EQ(first.dwMinorVersion, HIBYTE(LOWORD(version)));
  EXPECT_EQ(first.dwBuildNumber, HIWORD(version));
  EXPECT_EQ(first.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(version < 0x80000000u, is_nt_family());
  EXPECT_FALSE(system_error_text(ERROR_FILE_NOT_FOUND).empty());
}
} // namespace

namespace {
// The errors are held by base pointer, so the type name in the report has to come from the object
// itself.
struct ExceptionReport {
  const char* tag;
  std::exception* error;
  const char* expected; // UTF-8, after "mbox fatal: "
};

TEST(FatalException, ReportsTypeMessageAndCodeThroughTheLog) {
  // Only the program's own Exception carries a code, so its report has a last line with the
  // number; the standard exception ends after the message.
  const ExceptionReport reports[] = {
      {"own", new Exception(EXCEPTION_WHERE, "MD5 failure for x", APPERR_CORRUPT_PACKAGE),
       "Фатальная ошибка: Исключение\nПроцесс: install\nТип: Exception\nСообщение: MD5 failure "
       "for x\nНомер: 1"},
      {"std", new std::invalid_argument("Invalid log_level"),
       "Фатальная ошибка: Исключение\nПроцесс: install\nТип: std::invalid_argument\nСообщение: "
       "Invalid log_level"},
  };
  for (const ExceptionReport& report : reports) {
    // The tag gives each report a directory of its own, so one log cannot be taken for the other.
    TempDir dir(std::string("fatal_exception_") + report.tag);
    std::string text = fatal_log_of(dir.file("setup.log.full"), [&] {
      fatal_exception(process_questions(), BoxOwner::none, "install", report.error);
    });
    std::string expected = ansi(std::string("mbox fatal: ") + report.expected) + "\n";
    // No ASSERT here: a death-test child re-runs the loop up to its own case.
    EXPECT_NE(text.find(expected), std::string::npos) << report.tag << ": " << text;
  }
}
} // namespace
