#include "catalogue/local_scan.h"

#include "catalogue/filename.h"
#include "catalogue/ini_feedback.h"
#include "catalogue/package_builder.h"
#include "startup/state.h"
#include "streams/version_compare.h"

#include <string>

void SetupFindVisitor::visit_file(const std::string&, const WIN32_FIND_DATAA& entry) {
  const char* catalogue = test_mode ? "setup_test.ini" : "setup.ini";
  if (caseequal(entry.cFileName, catalogue) && (entry.nFileSizeLow || entry.nFileSizeHigh))
    found = true;
}

namespace {

// "file://" URL of a file found by the walk, made absolute so that it stays
// valid whatever the working directory is later.
std::string cached_url(const std::string& path) {
  char full[MAX_PATH];
  DWORD len = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return "file://" + (len && len < sizeof full ? std::string(full, len) : path);
}

} // namespace

void ScanFindVisitor::visit_file(const std::string& directory, const WIN32_FIND_DATAA& entry) {
  fileparse parsed;
  if (!parse_filename(entry.cFileName, parsed))
    return;
  if (entry.nFileSizeLow == 0 && entry.nFileSizeHigh == 0)
    return;
  const std::string path = directory + entry.cFileName;
  const std::string size =
      std::to_string(static_cast<uint64_t>(entry.nFileSizeHigh) << 32 | entry.nFileSizeLow);
  builder.begin_package(parsed.pkg);
  builder.set_version(parsed.ver);
  if (parsed.what.empty()) {
    builder.set_install(path);
    builder.set_install_size(size);
    // The archive is on disk already: that is its place in the cache.
    builder.current_archive().set_cached(cached_url(path));
  } else {
    builder.set_source(path, size);
    builder.current_source_archive().set_cached(cached_url(path));
  }
}

namespace {

// A directory of archives has no catalogue to mark current versions: the
// newest version (by version_compare) that the scan found for a package
// becomes its current one, so the default choice picks it up.
void make_newest_current() {
  PackageDatabase db;
  for (PackageRecord* pkg : db.packages) {
    VersionRef newest;
    for (const VersionRef& v : pkg->versions) {
      bool scanned = !v->archives.empty() || !v->source_spec().name().empty();
      if (scanned && (!newest || version_compare(v->version_text(), newest->version_text()) > 0))
        newest = v;
    }
    if (newest && !pkg->curr)
      pkg->curr = newest;
  }
}

} // namespace

int scan_local_directory() {
  SetupFindVisitor finder;
  DirWalker(".").accept(finder);
  if (finder.found)
    return 1;
  IniParseFeedback feedback;
  {
    IniDBBuilderPackage builder(feedback);
    ScanFindVisitor scanner(builder);
    DirWalker(".").accept(scanner);
  }
  make_newest_current();
  PackageDatabase().prepare_choices();
  return 0;
}
