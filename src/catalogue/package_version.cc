/*
 * Compares version handles, derives archive names, links a version to its source version and
 * decides whether a version can be had. A default-constructed handle points to one shared
 * _defaultversion, so it can be used without a null test.
 */
#include "catalogue/package_version.h"

#include "catalogue/package_db.h"
#include "startup/state.h"
#include "startup/text.h"

namespace {

// Created on first use and never destroyed, so handles held by other
// static objects stay valid until the very end of the process.
const std::shared_ptr<_packageversion>& empty_version() {
  static auto* shared = new std::shared_ptr<_packageversion>(new _defaultversion);
  return *shared;
}

} // namespace

VersionRef::VersionRef() : version_(empty_version()) {}

VersionRef::VersionRef(_packageversion* version) : version_(version) {}

VersionRef::operator bool() const {
  return !version_->name().empty();
}

// Exact comparison, whereas operator< goes by casecompare; two handles of which neither is less
// need not be equal.
bool VersionRef::operator==(const VersionRef& other) const {
  if (version_ == other.version_)
    return true;
  return version_->name() == other->name() && version_->version_text() == other->version_text();
}

bool VersionRef::operator<(const VersionRef& other) const {
  int order = casecompare(version_->name(), other->name());
  if (order != 0)
    return order < 0;
  return casecompare(version_->version_text(), other->version_text()) < 0;
}

void packagesource::set_canonical(const std::string& path) {
  canonical_ = path;
  // The cached copy belonged to the former path.
  cached_.clear();
}

std::string packagesource::filename() const {
  size_t slash = canonical_.rfind('/');
  return slash == std::string::npos ? canonical_ : canonical_.substr(slash + 1);
}

std::string packagesource::base() const {
  const std::string name = filename();
  size_t dash = name.rfind('-');
  // Searching from the last dash skips dots in the version: "foo-1.2-3.tar.xz" gives "foo-1.2-3",
  // not "foo-1". Without a dot the whole name is returned.
  size_t dot = name.find('.', dash == std::string::npos ? 0 : dash);
  return name.substr(0, dot);
}

packagesource& _packageversion::archive() {
  // Merely asking for the archive creates an empty one, so `archives` is not empty afterwards.
  if (archives.empty())
    archives.emplace_back();
  return archives.front();
}

VersionRef _packageversion::source_version() {
  if (source_version_ && *source_version_)
    return *source_version_;
  VersionRef found;
  if (!source_spec_.name().empty()) {
    PackageDatabase db;
    if (PackageRecord* record = db.find_source(source_spec_)) {
      for (const VersionRef& v : record->versions) {
        if (accepts(source_spec_, v)) {
          found = v;
          break;
        }
      }
    }
  }
  // Only a hit is remembered; a failed look-up is repeated next time, when the source record may
  // have been added.
  if (found)
    source_version_.reset(new VersionRef(found));
  return found;
}

bool _packageversion::accessible() {
  // Without this test a version with no archives would count as fully cached.
  if (!archives.empty()) {
    bool all_cached = true;
    for (const packagesource& a : archives)
      all_cached = all_cached && !a.cached().empty();
    if (all_cached)
      return true;
  }
  if (source == SOURCE_LOCALDIR)
    return false;
  // Outside a local-directory install one archive with a site or a cached copy is enough.
  for (const packagesource& a : archives) {
    if (!a.sites.empty() || !a.cached().empty())
      return true;
  }
  return false;
}

const std::string& _defaultversion::no_text() {
  static const std::string* empty = new std::string;
  return *empty;
}

VersionRef _defaultversion::source_version() {
  return VersionRef();
}

std::vector<Script>& _defaultversion::scripts() {
  static std::vector<Script>* list = new std::vector<Script>;
  // The list is shared, so clearing it drops whatever an earlier caller added.
  list->clear();
  return *list;
}
