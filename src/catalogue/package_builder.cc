#include "catalogue/package_builder.h"

#include "catalogue/filename.h"
#include "catalogue/frxpackage.h"
#include "catalogue/ini_feedback.h"
#include "startup/log.h"
#include "streams/version_compare.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#ifndef KARTOVA_INSTALLER_URL
// Used only when the build does not define the address itself.
#define KARTOVA_INSTALLER_URL "http://www.kartova.org/setup.exe"
#endif

std::string installer_download_url = KARTOVA_INSTALLER_URL;

namespace {

// An archive size: the leading decimal digits of `text` (after blanks and a
// sign), 0 when there are none. False when the number is negative or does
// not fit a signed 64-bit count.
bool read_size(const std::string& text, uint64_t& size) {
  // On false, `size` holds a partial or unsigned value that the caller must not use. Text after
  // the digits is ignored, so "12x" reads as 12, and "-0" passes as 0.
  const uint64_t largest = INT64_MAX;
  size_t i = text.find_first_not_of(" \t");
  bool negative = false;
  if (i != std::string::npos && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  size = 0;
  for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying, so the sum itself cannot overflow. With 922337203685477580 read so
    // far, a next digit 7 gives exactly the largest value and passes, while 8 lowers the limit to
    // 922337203685477579 and is refused.
    if (size > (largest - digit) / 10)
      return false;
    size = size * 10 + digit;
  }
  return !(negative && size != 0);
}

// An archive's digest (MD5Sum, SHA256Sum): the first catalogue that gives
// it sets it.
template <class Sum> void set_first(Sum& sum, const unsigned char* digest) {
  if (sum.get_state() != Sum::Set)
    sum.set(digest);
}

} // namespace

IniDBBuilderPackage::IniDBBuilderPackage(IniParseFeedback& parse_feedback)
    : feedback(parse_feedback) {}

// Sorting waits until the builder goes, so whoever needs the records in order must end the
// builder's scope first. The local `db` works on the same records as any other PackageDatabase
// object.
IniDBBuilderPackage::~IniDBBuilderPackage() {
  PackageDatabase db;
  db.sort_packages();
}

std::string IniDBBuilderPackage::package_name() const {
  return current_package ? current_package->name : std::string();
}

void IniDBBuilderPackage::set_timestamp(const std::string& text) {
  // Base 0 lets a prefix choose the number base: "0x10" is 16 and "010" is 8. Text without a
  // number gives 0.
  setup_timestamp = static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 0));
}

void IniDBBuilderPackage::set_setup_version(const std::string& text) {
  setup_version = text;
  // A negative result means that 2.579 is the older of the two, so an equal or older catalogue
  // version gives no warning.
  if (!text.empty() && version_compare("2.579", text) < 0)
    feedback.warning("The current ini file is from a newer version of setup.exe. If you have "
                     "any trouble installing, please download a fresh version from " +
                     installer_download_url);
}

void IniDBBuilderPackage::begin_package(const std::string& name) {
  PackageDatabase db;
  if (name.find_first_of("/\\:") == std::string::npos) {
    current_package = db.find_binary(DependencySpec(name));
    if (!current_package)
      current_package = db.add_package(new PackageRecord(name));
  } else {
    // The name becomes a path in the root (/etc/setup/<name>.lst.gz), so
    // one that could lead elsewhere is read into a record of its own that
    // never joins the database.
    log(LOG_NORMAL) << "Ignoring package " << name << ": its name holds a path separator"
                    << end_entry;
    refused_package.reset(new PackageRecord(name));
    current_package = refused_package.get();
  }
  current_version = VersionRef::make<frxpackage>(name, 0);
  current_source_version = VersionRef();
  current_spec = nullptr;
  current_alternatives = nullptr;
  current_list = nullptr;
  trust = TRUST_CURR;
  install_refused = source_refused = false;
}

// Needs the version text to be set already, because the lookup in the set goes by it. Afterwards
// `current_version` is the object held in the package's set, so later events change the stored
// version.
void IniDBBuilderPackage::merge_current_version() {
  if (!current_package)
    return;
  auto it = current_package->versions.find(current_version);
  if (it != current_package->versions.end() && *it == current_version) {
    VersionRef v = *it;
    // When the set already holds this very object there is nothing to carry over. Otherwise the
    // stored version gains the new site and takes descriptions and dependencies only where it has
    // none, so the first catalogue to give them wins.
    if (v.get() != current_version.get()) {
      _packageversion& cur = *current_version;
      if (!cur.archives.empty() && !cur.archives.front().sites.empty())
        v->archive().sites.push_back(cur.archives.front().sites.front());
      if (!cur.short_description().empty() && v->short_description().empty())
        v->set_short_description(cur.short_description());
      if (!cur.long_description().empty() && v->long_description().empty())
        v->set_long_description(cur.long_description());
      if (!cur.depends.empty() && v->depends.empty())
        v->depends = std::move(cur.depends);
    }
    // The list pointers may lead into the version about to be let go, so they are cleared before
    // `current_version` is replaced.
    current_spec = nullptr;
    current_alternatives = nullptr;
    current_list = nullptr;
    current_version = v;
  } else {
    current_package->add_version(current_version);
  }
  file_under_trust();
}

// The newest catalogue decides each slot: after one stamped 100, one stamped 200 takes the slot
// over, and one stamped 150 read later does not. Within one catalogue the first version filed
// keeps the slot, since an equal stamp is not larger. A timestamp of 0 fills no slot, and a level
// outside the three leaves the version in the set only.
void IniDBBuilderPackage::file_under_trust() {
  VersionRef* slot = nullptr;
  uint32_t* stamp = nullptr;
  switch (trust) {
  case TRUST_CURR:
    slot = &current_package->curr;
    stamp = &current_package->curr_timestamp;
    break;
  case TRUST_PREV:
    slot = &current_package->prev;
    stamp = &current_package->prev_timestamp;
    break;
  case TRUST_TEST:
    slot = &current_package->exp;
    stamp = &current_package->exp_timestamp;
    break;
  default:
    return;
  }
  if (setup_timestamp > *stamp) {
    *stamp = setup_timestamp;
    *slot = current_version;
  }
}

void IniDBBuilderPackage::set_version(const std::string& text) {
  if (!current_package)
    return;
  current_version->set_version_text(text);
  merge_current_version();
}

void IniDBBuilderPackage::set_sdesc(const std::string& text) {
  current_version->set_short_description(text);
}

void IniDBBuilderPackage::set_ldesc(const std::string& text) {
  current_version->set_long_description(text);
}

void IniDBBuilderPackage::set_install(const std::string& path) {
  install_refused = false;
  if (!have_version())
    return;
  packagesource& archive = current_version->archive();
  if (archive.canonical().empty())
    archive.set_canonical(path);
  archive.sites.push_back(catalogue_site);
  archive.vouched = archive.vouched || catalogue_verified;
  if (!current_version->version_text().empty())
    return;
  fileparse parsed;
  if (!parse_filename(base_name(path), parsed))
    return;
  // A version filed with an empty text must not change its place in the
  // set behind the set's back.
  auto it = current_package->versions.find(current_version);
  if (it != current_package->versions.end() && it->get() == current_version.get())
    current_package->versions.erase(it);
  current_version->set_version_text(parsed.ver);
  merge_current_version();
}

void IniDBBuilderPackage::set_source(const std::string& path, const std::string& size) {
  source_refused = false;
  if (!have_version() || current_package == refused_package.get())
    return;
  PackageDatabase db;
  current_source_package = db.find_source(DependencySpec(current_version->name()));
  if (!current_source_package) {
    current_source_package = db.add_source_package(current_package->new_source_record());
  }
  current_source_version = VersionRef::make<frxpackage>(current_version->name(), 1);
  current_source_version->set_version_text(current_version->version_text());
  auto it = current_source_package->versions.find(current_source_version);
  if (it != current_source_package->versions.end() && *it == current_source_version)
    current_source_version = *it;
  else
    current_source_package->add_version(current_source_version);

  packagesource& archive = current_source_version->archive();
  if (archive.canonical().empty())
    archive.set_canonical(path);
  archive.sites.push_back(catalogue_site);
  archive.vouched = archive.vouched || catalogue_verified;

  DependencySpec spec(current_source_version->name());
  spec.set_operator(OP_EQUAL);
  spec.set_version(current_version->version_text());
  current_version->set_source_spec(spec);
  source_refused = !take_size(archive, size);
}

// A size that cannot be a byte count makes the archive unusable: it is
// forgotten (path, sites, digest), so the version cannot be picked for it,
// and another catalogue may still describe it. False then: the digests that
// follow for it are dropped too.
bool IniDBBuilderPackage::take_size(packagesource& archive, const std::string& text) {
  if (archive.size != 0)
    return true;
  uint64_t size = 0;
  if (read_size(text, size)) {
    archive.size = size;
    return true;
  }
  const std::string path = archive.canonical().empty() ? "" : archive.canonical() + " ";
  log(LOG_NORMAL) << "Refused archive " << path << "of package " << package_name() << ": its size "
                  << text << " is out of range" << end_entry;
  archive = packagesource();
  return false;
}

void IniDBBuilderPackage::add_source_file(const unsigned char*, const std::string&,
                                          const std::string&) {}

void IniDBBuilderPackage::set_trust(int level) {
  trust = level;
  if (level == 0 || !current_package)
    return;
  current_version = VersionRef::make<frxpackage>(current_package->name, 0);
  current_source_version = VersionRef();
  install_refused = source_refused = false;
  // Lists of the version just left may go with it.
  current_spec = nullptr;
  current_alternatives = nullptr;
  current_list = nullptr;
}

void IniDBBuilderPackage::add_category(const std::string& name) {
  // Categories list their records for the whole run: not a refused one.
  if (current_package && current_package != refused_package.get())
    current_package->add_category(name);
}

// Dropping the clause and specification pointers means that an alternative arriving before its
// and-clause draws a warning instead of landing in the list read before.
void IniDBBuilderPackage::open_list(DependencyList* list) {
  current_spec = nullptr;
  current_alternatives = nullptr;
  current_list = list;
}

// The empty version is shared by every package that lacks one (all the
// packages not chosen, for one): a list given to it would be read as theirs.
// Its entries are taken into a list of the builder's own and dropped.
void IniDBBuilderPackage::open_list_of(const VersionRef& version,
                                       DependencyList _packageversion::*list) {
  if (version) {
    // The member pointer picks which of the version's lists is filled, so all the begin events
    // share this one check for an empty version.
    open_list(&((*version).*list));
    return;
  }
  unowned_list.clear();
  open_list(&unowned_list);
}

void IniDBBuilderPackage::begin_depends() {
  open_list_of(current_version, &_packageversion::depends);
}
void IniDBBuilderPackage::begin_predepends() {
  open_list_of(current_version, &_packageversion::predepends);
}
void IniDBBuilderPackage::begin_recommends() {
  open_list_of(current_version, &_packageversion::recommends);
}
void IniDBBuilderPackage::begin_suggests() {
  open_list_of(current_version, &_packageversion::suggests);
}
void IniDBBuilderPackage::begin_replaces() {
  open_list_of(current_version, &_packageversion::replaces);
}
void IniDBBuilderPackage::begin_conflicts() {
  open_list_of(current_version, &_packageversion::conflicts);
}
void IniDBBuilderPackage::begin_provides() {
  open_list_of(current_version, &_packageversion::provides);
}
// Before a source line there is no source version yet: the entries are
// read and dropped.
void IniDBBuilderPackage::begin_build_depends() {
  // Build dependencies go into `depends` of the source version, the same member that holds the
  // run-time dependencies of a binary version.
  open_list_of(current_source_version, &_packageversion::depends);
}
void IniDBBuilderPackage::begin_binaries() {
  open_list_of(current_source_version, &_packageversion::binaries);
}

void IniDBBuilderPackage::set_priority(const std::string& text) {
  // Kept on the package, not on a version, so the value read last replaces earlier ones.
  if (current_package)
    current_package->priority = text;
}

void IniDBBuilderPackage::set_architecture(const std::string& text) {
  if (current_package)
    current_package->architecture = text;
}

void IniDBBuilderPackage::set_installed_size(const std::string& text) {
  if (have_version())
    current_version->archive().set_installed_size(atoi(text.c_str()));
}

void IniDBBuilderPackage::set_maintainer(const std::string&) {}

void IniDBBuilderPackage::set_install_size(const std::string& text) {
  if (!have_version())
    return;
  install_refused = !take_size(current_version->archive(), text);
}

void IniDBBuilderPackage::set_install_md5(const unsigned char digest[16]) {
  if (have_version() && !install_refused)
    set_first(current_version->archive().md5, digest);
}

void IniDBBuilderPackage::set_source_md5(const unsigned char digest[16]) {
  if (current_source_version && !source_refused)
    set_first(current_source_version->archive().md5, digest);
}

void IniDBBuilderPackage::set_install_sha256(const unsigned char digest[32]) {
  if (have_version() && !install_refused)
    set_first(current_version->archive().sha256, digest);
}

void IniDBBuilderPackage::set_source_sha256(const unsigned char digest[32]) {
  if (current_source_version && !source_refused)
    set_first(current_source_version->archive().sha256, digest);
}

void IniDBBuilderPackage::add_description_line(const std::string& text) {
  if (!have_version()) {
    feedback.warning("Attempt to set description for package " + package_name() +
                     " before creation of a version.");
    return;
  }
  // Each line is appended with its own line feed, so lines "a" and "b" end up as "a", line feed,
  // "b", line feed.
  current_version->set_long_description(current_version->long_description() + text + "\n");
}

void IniDBBuilderPackage::set_source_package(const std::string& name) {
  if (!have_version()) {
    feedback.warning("Attempt to set source for package " + package_name() +
                     " before creation of a version.");
    return;
  }
  // Replaces the whole specification, including any version condition, so the source version has
  // to come after the name.
  current_version->set_source_spec(DependencySpec(name));
}

void IniDBBuilderPackage::set_source_package_version(const std::string& text) {
  if (!have_version()) {
    feedback.warning("Attempt to set source version for package " + package_name() +
                     " before creation of a version.");
    return;
  }
  // Works on a copy and stores it back, which keeps the name set earlier and adds the condition
  // "equals this version".
  DependencySpec spec = current_version->source_spec();
  spec.set_operator(OP_EQUAL);
  spec.set_version(text);
  current_version->set_source_spec(spec);
}

// A list is a row of clauses that must all hold, each with alternatives of which one is enough.
// For "a | b, c" the first clause gets a and b, the second gets c.
void IniDBBuilderPackage::add_and_clause() {
  if (!current_list) {
    feedback.warning("Attempt to add And node when no AndList present for package " +
                     package_name());
    return;
  }
  current_spec = nullptr;
  current_list->emplace_back();
  // Taken afresh after each append, so it refers to the newest clause and does not rely on older
  // elements staying in place.
  current_alternatives = &current_list->back();
}

void IniDBBuilderPackage::add_alternative(const std::string& name) {
  if (!current_alternatives) {
    feedback.warning("Attempt to set specification for package " + package_name() +
                     " before creation of a version.");
    return;
  }
  current_alternatives->emplace_back(name);
  // The operator and version events that follow apply to this alternative alone, until the next
  // one or a new clause.
  current_spec = &current_alternatives->back();
}

void IniDBBuilderPackage::set_operator(version_operator op) {
  if (!current_spec) {
    feedback.warning("Attempt to set an operator for package " + package_name() +
                     " with no current specification.");
    return;
  }
  current_spec->set_operator(op);
}

void IniDBBuilderPackage::set_operator_version(const std::string& text) {
  if (!current_spec) {
    feedback.warning("Attempt to set an operator version for package " + package_name() +
                     " with no current specification.");
    return;
  }
  current_spec->set_version(text);
}
