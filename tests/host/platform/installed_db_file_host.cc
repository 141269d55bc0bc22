// The host build has no installation root (no mount table): replacing the
// installed-package database fails as it does for a root that is missing.
#include "catalogue/installed_db_file.h"

#include <cerrno>

int replace_installed_db(const std::string&, const std::string&) {
  errno = ENOENT;
  return 1;
}
