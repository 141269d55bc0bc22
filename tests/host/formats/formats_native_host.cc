// The formats test helpers that touch native files, over POSIX calls.
#include "formats_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// Walks one directory and recurses into its subdirectories. root ends in a slash, and so does
// relative unless it is empty, so paths are joined by plain appending. A directory that cannot be
// opened adds nothing.
void collect(const std::string& root, const std::string& relative, std::set<std::string>& names) {
  DIR* dir = opendir((root + relative).c_str());
  if (!dir)
    return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat info;
    std::string child = relative + name;
    // lstat does not follow links, so a symbolic link to a directory is listed as a plain name and
    // a loop of links cannot trap the recursion.
    if (lstat((root + child).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      names.insert(child + "/");
      collect(root, child + "/", names);
    } else {
      names.insert(child);
    }
  }
  closedir(dir);
}

} // namespace

std::string fixture_dir() {
  char cwd[4096];
  return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/formats";
}

std::string native_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return "(missing)";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string list_tree(const std::string& dir) {
  std::set<std::string> names;
  collect(dir + "/", "", names);
  std::string all;
  for (const std::string& name : names)
    all += name + "\n";
  return all;
}
