// Reading and writing /etc/setup/installed.db inside the installation root.
#include "catalogue/filename.h"
#include "catalogue/frxpackage.h"
#include "catalogue/installed_db_file.h"
#include "catalogue/package_db.h"
#include "streams/io_stream.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

const char* const installed_db_url = "frxfile:///etc/setup/installed.db";

// Splits a line at white space into its first `count` words.
std::vector<std::string> words(const char* line, size_t count) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string word;
  while (out.size() < count && in >> word)
    out.push_back(word);
  return out;
}

bool is_format2_header(const char* line) {
  std::vector<std::string> header = words(line, 2);
  if (header.size() < 2 || !caseequal(header[0], "INSTALLED.DB"))
    return false;
  // The number is read like scanf's %d: leading digits count.
  return atoi(header[1].c_str()) == 2;
}

void read_package_line(PackageDatabase& db, const char* line) {
  std::vector<std::string> fields = words(line, 2);
  if (fields.size() < 2)
    return;
  const std::string& package_name = fields[0];
  const std::string& archive_name = fields[1];
  fileparse parsed;
  if (!parse_filename(archive_name, parsed))
    return;
  // The archive is named after its package: the version is what follows
  // "<package>-". The first "-<digit>" only serves names that do not start
  // so, since a name may hold one itself ("font-bh-100dpi").
  std::string stem = base_name(archive_name.substr(0, find_tar_ext(archive_name)));
  stem.resize(stem.size() - parsed.what.size());
  const std::string prefix = package_name + "-";
  if (stem.size() > prefix.size() && casecompare(stem, prefix, prefix.size()) == 0)
    parsed.ver = stem.substr(prefix.size());
  PackageRecord* record = db.find_binary(DependencySpec(package_name));
  if (!record) {
    record = db.add_package(new PackageRecord(package_name));
    record->installed_from = archive_name;
  }
  VersionRef version = VersionRef::make<frxpackage>(package_name, archive_name, parsed.ver, 1, 0);
  record->add_version(version);
  record->set_installed(version);
  record->chosen = record->installed;
}

int error_number() {
  return errno ? errno : 1;
}

} // namespace

void PackageDatabase::read_installed() {
  installed_db_read = true;
  changed();
  std::unique_ptr<io_stream> db_file(io_stream::open(installed_db_url, "rt"));
  if (!db_file)
    return;
  char line[1000];
  bool first = true;
  while (db_file->gets(line, sizeof line)) {
    if (first) {
      first = false;
      if (is_format2_header(line))
        continue;
    }
    read_package_line(*this, line);
  }
}

std::string installed_db_text(const std::vector<PackageRecord*>& records) {
  std::string text = "INSTALLED.DB 2\n";
  for (const PackageRecord* record : records) {
    if (!record->installed)
      continue;
    text += record->name + " " + record->name + "-" + record->installed->version_text() +
            ".tar.bz2 0\n";
  }
  return text;
}

int PackageDatabase::write_installed() {
  const std::string new_url = std::string(installed_db_url) + ".new";
  io_stream::make_path(PATH_TO_FILE, new_url);
  errno = 0;
  if (replace_installed_db(installed_db_text(packages), "/etc/setup/installed.db"))
    return error_number();
  return 0;
}
