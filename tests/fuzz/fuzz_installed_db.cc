// /etc/setup/installed.db as a damaged or foreign root may hold it, read
// into the package database (on its first use after clear_all), written
// out and read back.
#include "fuzz_support.h"

#include <cstring>

#include "catalogue/installed_db_file.h"
#include "catalogue/package_db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  const std::string db_path = "/etc/setup/installed.db";
  memory_tree::files()[db_path].assign(reinterpret_cast<const char*>(data), size);
  PackageDatabase::clear_all();
  // What we write must read back to the same database (names with a path
  // separator, which no catalogue gives, aside: the archive name is cut
  // there).
  PackageDatabase db;
  bool plain_names = true;
  for (const PackageRecord* record : db.packages) {
    plain_names = plain_names && record->name.find_first_of("/\\:") == std::string::npos;
    // A version written as "...-src" or "...-patch" reads back as a source
    // archive's name: a limit of the format.
    const std::string& version = record->installed->version_text();
    for (const char* tail : {"-src", "-patch"})
      if (version.size() >= strlen(tail) &&
          casecompare(version.substr(version.size() - strlen(tail)), tail) == 0)
        plain_names = false;
  }
  std::string written = installed_db_text(db.packages);
  memory_tree::files()[db_path] = written;
  PackageDatabase::clear_all();
  if (plain_names && installed_db_text(PackageDatabase().packages) != written)
    __builtin_trap();
  PackageDatabase::clear_all();
  memory_tree::clear();
  return 0;
}
