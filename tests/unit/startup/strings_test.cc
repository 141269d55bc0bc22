/*
 * Checks the resources linked into the running program: its string table against a list of
 * expected texts, and its icon both as an icon and as a raw file. The table is compared both ways:
 * each expected text must load, and the ids found by walking the table's blocks must equal the
 * expected ids. The ANSI calls deliver text in the process code page, which one test pins to 1251.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <set>

#include "expected_strings.h"
#include "startup/msg.h"
#include "support/ansi.h"

namespace {
BOOL CALLBACK add_block(HMODULE, LPCSTR, LPSTR name, LONG_PTR blocks) {
  // String blocks are named by number, so name carries that number in its pointer value and must
  // not be read as text.
  reinterpret_cast<std::set<int>*>(blocks)->insert(int(reinterpret_cast<uintptr_t>(name)));
  return TRUE;
}

// The ids of every string the program's string table holds (block n of the
// table holds ids (n - 1) * 16 to n * 16 - 1).
std::set<int> string_table_ids() {
  std::set<int> blocks, ids;
  EnumResourceNamesA(nullptr, RT_STRING, add_block, reinterpret_cast<LONG_PTR>(&blocks));
  char text[4096];
  // Block 26, for example, covers ids 400 to 415. Unused ids in a block load with length 0 and are
  // skipped.
  for (int block : blocks)
    for (int id = (block - 1) * 16; id < block * 16; ++id)
      if (LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text) > 0)
        ids.insert(id);
  return ids;
}

TEST(StringTable, RunsInCodePage1251) {
  EXPECT_EQ(GetACP(), 1251u);
}

TEST(StringTable, HoldsExactlyTheExpectedTexts) {
  std::set<int> ids;
  for (const ExpectedString& expected : expected_strings) {
    ids.insert(expected.id);
    char text[4096];
    int length = LoadStringA(GetModuleHandleA(nullptr), expected.id, text, sizeof text);
    ASSERT_GT(length, 0) << expected.id;
    EXPECT_EQ(std::string(text, length), ansi(expected.text)) << expected.id;
    // Texts of 1000 characters or more are checked through LoadStringA alone.
    if (length < 1000) {
      EXPECT_EQ(load_string(expected.id), ansi(expected.text)) << expected.id;
    }
  }
  EXPECT_EQ(string_table_ids(), ids) << "a string missing from the table or one not expected";
}
} // namespace

namespace {
TEST(Resources, IconHasBothSizesAndIsCarriedAsAFile) {
  for (int size : {16, 32}) {
    HANDLE icon =
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(401), IMAGE_ICON, size, size, 0);
    EXPECT_NE(icon, nullptr) << size;
    DestroyIcon(static_cast<HICON>(icon));
  }
  HRSRC file = FindResourceA(nullptr, "FERRIX.ICON", "FILE");
  ASSERT_NE(file, nullptr);
  auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, file)));
  ASSERT_GT(SizeofResource(nullptr, file), 6u);
  // An icon file (reserved 0, type 1) with two images.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 6), std::string("\0\0\1\0\2\0", 6));
}
} // namespace
