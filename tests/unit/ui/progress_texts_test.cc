#include <gtest/gtest.h>

#include "support/ansi.h"
#include "ui/progress_texts.h"
#include "startup/text.h"

namespace {

ProgressTexts loaded() {
  ProgressTexts texts;
  texts.load();
  return texts;
}

// The engine's texts stay English for the log; the page shows them in
// Russian, names and figures kept, anything unknown as it came.
TEST(ProgressTexts, EngineTextsAreShownInRussian) {
  struct Case {
    int line;
    const char* engine;
    const char* shown;
  } cases[] = {
      {0, "Downloading...", "Загрузка..."},
      {2, "Connecting...", "Соединение..."},
      {0, "Running...", "Выполнение сценариев..."},
      {0, "Checking MD5 and SHA-256 for release/a/a-1.tar.bz2",
       "Проверка MD5 и SHA-256: release/a/a-1.tar.bz2"},
      {0, "Checking SHA-256 for x.tar", "Проверка SHA-256: x.tar"},
      {3, "Progress:", "Ход:"},
      {1, "a-1.tar.bz2 from http://h:1/dist/release/a", "a-1.tar.bz2 с http://h:1/dist/release/a"},
      {2, "47 %  (123k/456k)  12.3 kb/s", "47 %  (123 из 456 КБ), 12,3 КБ/с"},
      {2, "Server busy: retrying in 3 s", "Сервер занят, повтор через 3 с"},
      {2, "Server busy: retrying in 3 sx", "Server busy: retrying in 3 sx"},
      {1, "base-files", "base-files"},
      {0, "Installing", "Установка"},
      {0, "Installing more", "Installing more"}, // whole texts only
      {2, "", ""},
  };
  ProgressTexts texts = loaded();
  for (const Case& c : cases)
    EXPECT_EQ(texts.shown(c.line, c.engine), ansi(c.shown)) << c.engine;
}

TEST(ProgressTexts, TotalsGiveTheRateAndTimeLeftOnlyOnceARateIsKnown) {
  ProgressTexts texts = loaded();
  DownloadTotals t;
  t.archives_done = 12;
  t.archives_total = 40;
  t.bytes_done = 310LL << 20;
  t.bytes_total = 820LL << 20;
  EXPECT_EQ(texts.totals(t), ansi("12 из 40 архивов, 310 из 820 МБ"));
  t.bytes_per_second = 2048 * 1024; // 510 MiB left at 2 MiB/s: 255 s
  EXPECT_EQ(texts.totals(t), ansi("12 из 40 архивов, 310 из 820 МБ, 2048,0 КБ/с, осталось 4:15"));
  t.bytes_done = t.bytes_total;
  EXPECT_EQ(texts.totals(t), ansi("12 из 40 архивов, 820 из 820 МБ, 2048,0 КБ/с"));
}

TEST(ProgressTexts, FetchListNamesEachFetchAndWhatAContinuedOneHadOnHand) {
  ProgressTexts texts = loaded();
  std::vector<ShownFetch> fetches = {
      {"a-1.tar.bz2", 1000, 470, 0},
      {"vim-9.0-3.tar.bz2", 95LL << 20, 60LL << 20, 47LL << 20},
      {"unknown-size.tar.xz", 0, 5000, 0},
  };
  EXPECT_EQ(texts.fetch_list(fetches), ansi("a-1.tar.bz2: 47 %\r\n"
                                            "vim-9.0-3.tar.bz2: 63 % (продолжение с 47 МБ)\r\n"
                                            "unknown-size.tar.xz"));
  EXPECT_EQ(texts.fetch_list({}), "");
}

TEST(ProgressTexts, CountsAndFigures) {
  ProgressTexts texts = loaded();
  EXPECT_EQ(texts.item_count(false, 3, 12), ansi("пакет 3 из 12"));
  EXPECT_EQ(texts.item_count(true, 2, 5), ansi("сценарий 2 из 5"));
  EXPECT_EQ(megabytes_shown(0), "0,0");
  EXPECT_EQ(megabytes_shown(1572864), "1,5");
  EXPECT_EQ(megabytes_shown((10LL << 20) - 1), "10,0");
  EXPECT_EQ(megabytes_shown(10LL << 20), "10");
  EXPECT_EQ(clock_text(59), "0:59");
  EXPECT_EQ(clock_text(3725), "1:02:05");
}

} // namespace
