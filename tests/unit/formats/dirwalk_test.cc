#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "streams/dirwalk.h"
#include "streams/fixtures.h"

using namespace fixtures;

namespace {

class RecordingVisitor : public FindVisitor {
public:
  void visit_file(const std::string& dir, const WIN32_FIND_DATAA& entry) override {
    seen.push_back("file " + dir + entry.cFileName);
  }
  void visit_directory(const std::string& dir, const WIN32_FIND_DATAA& entry) override {
    seen.push_back("dir " + dir + entry.cFileName);
    // The base version does the descent; without this call nothing below the directory would be
    // reported.
    FindVisitor::visit_directory(dir, entry);
    seen.push_back("end " + std::string(entry.cFileName));
  }
  void end_directory(const std::string& dir, bool whole) override {
    seen.push_back((whole ? "listed " : "cut ") + dir);
  }
  std::vector<std::string> seen;
};

std::vector<std::string> walk(const std::string& dir) {
  RecordingVisitor visitor;
  DirWalker(dir).accept(visitor);
  return visitor.seen;
}

std::vector<std::string> forward_slashes(std::vector<std::string> lines) {
  for (std::string& line : lines)
    for (char& c : line)
      if (c == '\\')
        c = '/';
  return lines;
}

} // namespace

TEST(DirWalker, WalksDepthFirstWithTheDirectoryPath) {
  TempDir temp;
  CreateDirectoryA((temp / "a").c_str(), nullptr);
  CreateDirectoryA((temp / "a\\b").c_str(), nullptr);
  write_file(temp / "a\\b\\c.txt", "c");
  std::string forward = temp.path();
  for (char& c : forward)
    if (c == '\\')
      c = '/';
  CreateDirectoryA((temp / "a\\empty").c_str(), nullptr);
  std::vector<std::string> seen = walk(forward);
  // Listing order is the file system's: the empty directory may come first.
  auto empty = std::find(seen.begin(), seen.end(), "dir " + forward + "/a/empty");
  ASSERT_NE(empty, seen.end());
  ASSERT_EQ(*(empty + 1), "listed " + forward + "/a/empty/");
  ASSERT_EQ(*(empty + 2), "end empty");
  // An empty directory yields three adjacent lines. Once they are removed, the remaining order is
  // the same whichever sibling was listed first.
  seen.erase(empty, empty + 3);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "dir " + forward + "/a", "dir " + forward + "/a/b",
                      "file " + forward + "/a/b/c.txt", "listed " + forward + "/a/b/", "end b",
                      "listed " + forward + "/a/", "end a", "listed " + forward + "/"}));
  // With or without a trailing separator the same entries are reported.
  EXPECT_EQ(forward_slashes(walk(temp.path() + "\\")), forward_slashes(walk(temp.path())));
  // The caller's own trailing separator is kept in the reported paths; without one, "/" is added,
  // so the comparison above has to normalise both lists.
  EXPECT_EQ(walk(temp.path() + "\\").front(), "dir " + temp.path() + "\\a");
  // A missing directory yields no call at all, not even end_directory.
  EXPECT_TRUE(walk(temp / "missing").empty());
}

// A name the ANSI code page (1251) cannot hold is listed with '?' for what
// it lacks, never as the ASCII name Windows would best-fit it to: that
// name is another file, which may not exist.
TEST(DirWalker, NamesTheCodePageCannotHoldAreNotBestFitted) {
  TempDir temp;
  for (const wchar_t* name : {L"\xff46\xff4f\xff4f-1.0-1.tar.bz2", L"\x0131.tar", L"\x0434.tar"}) {
    std::wstring path = std::wstring(temp.path().begin(), temp.path().end()) + L"\\" + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  std::vector<std::string> seen = walk(temp.path());
  std::sort(seen.begin(), seen.end());
  const std::string dir = temp.path() + "/";
  std::vector<std::string> expected = {"file " + dir + "?\?\?-1.0-1.tar.bz2",
                                       "file " + dir + "?.tar", "file " + dir + "\xe4.tar",
                                       "listed " + dir};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
}

// A cache tree deeper than MAX_PATH, walked from its top (mixed separators,
// as the scanners give them) and from a starting directory that is itself
// beyond the limit.
TEST(DirWalker, WalksTreesDeeperThanMaxPath) {
  TempDir temp;
  std::string deep = temp.path();
  std::string relative;
  for (int level = 0; level < 6; ++level) {
    std::string part = std::string(50, char('a' + level));
    deep += "\\" + part;
    relative += "/" + part;
    ASSERT_TRUE(CreateDirectoryW(long_form(deep).c_str(), nullptr)) << GetLastError();
  }
  ASSERT_GT(deep.size(), 300u);
  HANDLE file = CreateFileW(long_form(deep + "\\pkg-1.tar.bz2").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);

  std::vector<std::string> seen = forward_slashes(walk(temp.path() + "/"));
  std::string top = forward_slashes({temp.path()})[0];
  EXPECT_NE(std::find(seen.begin(), seen.end(), "file " + top + relative + "/pkg-1.tar.bz2"),
            seen.end());
  EXPECT_EQ(seen.back(), "listed " + top + "/");

  EXPECT_EQ(walk(deep),
            (std::vector<std::string>{"file " + deep + "/pkg-1.tar.bz2", "listed " + deep + "/"}));
}

TEST(EndsWithIgnoreCase, FindsTheEnding) {
  // The result is where the ending starts: 9 characters minus 4 gives 5. A match can start at 0,
  // as in the last case, so callers must compare with npos.
  EXPECT_EQ(ends_with_ignore_case("setup.INI", ".ini"), 5u);
  EXPECT_EQ(ends_with_ignore_case("ini", ".ini"), std::string::npos);
  EXPECT_EQ(ends_with_ignore_case("pkg-1.0.tar.BZ2", ".tar.bz2"), 7u);
  EXPECT_EQ(ends_with_ignore_case("x.ini.bak", ".ini"), std::string::npos);
  EXPECT_EQ(ends_with_ignore_case(".ini", ".ini"), 0u);
}
