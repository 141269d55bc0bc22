/*
 * Table-driven checks of the archive name parser and the path helpers next to it. One test splits
 * names into package, version, extension and suffix, and the others find the tar extension and the
 * last part of a path. No state is shared between the tests, so they can run in any order.
 */
#include "catalogue/filename.h"

#include <gtest/gtest.h>

namespace {

// In these rows the version starts at the first dash followed by a digit, and a name without one
// gets version 0.0. The extension keeps its case, but the suffix comes out in lower case.
TEST(FileNameTest, ParsesArchiveNames) {
  struct Case {
    const char* name;
    bool parses;
    const char* pkg;
    const char* ver;
    const char* tail;
    const char* what;
  } cases[] = {
      {"foo-1.2-3.tar.bz2", true, "foo", "1.2-3", ".tar.bz2", ""},
      {"foo-bar-2.0-1-src.tar.bz2", true, "foo-bar", "2.0-1", ".tar.bz2", "-src"},
      {"foo-bar-2.0.tar.bz2", true, "foo-bar", "2.0", ".tar.bz2", ""},
      {"foo.tar.gz", true, "foo", "0.0", ".tar.gz", ""},
      {"FOO-1.0.TAR.BZ2", true, "FOO", "1.0", ".TAR.BZ2", ""},
      {"foo-1.0-SRC.tar.bz2", true, "foo", "1.0", ".tar.bz2", "-src"},
      {"foo-1.0-patch.tar", true, "foo", "1.0", ".tar", "-patch"},
      {"rel/sub\\dir/foo-3.tar.gz", true, "foo", "3", ".tar.gz", ""},
      {"foo-1.0.zip", false, "", "", "", ""},
      {".tar.bz2", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    fileparse f;
    ASSERT_EQ(c.parses, parse_filename(c.name, f)) << c.name;
    // The empty strings in the rejected rows are fillers and say nothing about what f then holds.
    if (!c.parses)
      continue;
    EXPECT_EQ(c.pkg, f.pkg) << c.name;
    EXPECT_EQ(c.ver, f.ver) << c.name;
    EXPECT_EQ(c.tail, f.tail) << c.name;
    EXPECT_EQ(c.what, f.what) << c.name;
  }
}

// The result is the index of the dot that starts the extension; 0 means that no known extension
// was found.
TEST(FileNameTest, TarExtensionPosition) {
  EXPECT_EQ(3u, find_tar_ext("foo.tar.bz2"));
  EXPECT_EQ(3u, find_tar_ext("foo.TAR.GZ"));
  EXPECT_EQ(3u, find_tar_ext("foo.tar"));
  EXPECT_EQ(0u, find_tar_ext("foo.tar.xz"));
  EXPECT_EQ(0u, find_tar_ext(""));
}

// A separator at the very end does not cut the name, so dir/sub/ gives sub/. A drive colon splits
// like a slash.
TEST(FileNameTest, BaseNameAndBackslashes) {
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {
      {"", ""},           {"a", "a"},           {"dir/file", "file"}, {"c:\\x\\y.txt", "y.txt"},
      {"c:file", "file"}, {"dir/sub/", "sub/"}, {"/", "/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.base, base_name(c.path)) << c.path;
  EXPECT_EQ("a\\b\\c", to_backslashes("a/b/c"));
}

} // namespace
