// Replacing the installed-package database on disk.
#pragma once

#include <string>
#include <vector>

class PackageRecord;

// The database text: the format-2 header, then one line per installed package.
std::string installed_db_text(const std::vector<PackageRecord*>& records);

// Writes `text` to `posix_path` + ".new" inside the root, forces it to
// disk and moves it over `posix_path` in one step, so a crash leaves
// either the old or the new database. Returns 0, or nonzero with errno
// set where the failure has a C-library number.
int replace_installed_db(const std::string& text, const std::string& posix_path);
