// Package versions: the abstract version interface, the shared empty
// version, the reference-counted handle to versions and the archive record.
#pragma once

#include "catalogue/version_spec.h"
#include "catalogue/script.h"
#include "streams/md5.h"
#include "streams/sha256.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class _packageversion;

// Reference-counted handle. A default handle refers to the one shared
// empty version; a handle is true when its version has a name.
class VersionRef {
public:
  VersionRef();
  explicit VersionRef(_packageversion* version); // takes ownership
  // A new version of type Version made from `args`, in one allocation with
  // its count.
  template <class Version, class... Args> static VersionRef make(Args&&... args) {
    VersionRef ref;
    ref.version_ = std::make_shared<Version>(std::forward<Args>(args)...);
    return ref;
  }

  _packageversion* operator->() const { return version_.get(); }
  _packageversion& operator*() const { return *version_; }
  _packageversion* get() const { return version_.get(); }
  explicit operator bool() const;

  // Same object, or same name and version text byte for byte.
  bool operator==(const VersionRef& other) const;
  bool operator!=(const VersionRef& other) const { return !(*this == other); }
  // casecompare of the names, then of the version texts.
  bool operator<(const VersionRef& other) const;

private:
  std::shared_ptr<_packageversion> version_;
};

// Order of a package's version set ("10" sorts before "9": plain text).
struct VersionOrder {
  bool operator()(const VersionRef& a, const VersionRef& b) const { return a < b; }
};

// One downloadable archive of a version.
class packagesource {
public:
  uint64_t size = 0; // bytes, at most INT64_MAX; 0 = unknown
  MD5Sum md5;
  SHA256Sum sha256;               // checked beside the MD5 when the catalogue gives it
  std::vector<std::string> sites; // base URLs of the catalogues that listed it
  // Listed by a verified catalogue: installed only with a SHA-256 that matches.
  bool vouched = false;

  int installed_size() const { return installed_size_; }
  void set_installed_size(int n) { installed_size_ = n; }
  const std::string& canonical() const { return canonical_; }
  // The file name of the path (after its last '/'), and that up to the
  // first '.' after its last '-'; made when asked, as they seldom are.
  std::string base() const;
  std::string filename() const;
  // "file://" URL in the local package cache, or empty.
  const std::string& cached() const { return cached_; }
  // Stores the relative path, forgets `cached`.
  void set_canonical(const std::string& path);
  void set_cached(const std::string& url) { cached_ = url; }

private:
  std::string canonical_;
  std::string cached_;
  int installed_size_ = 0;
};

class _packageversion {
public:
  DependencyList depends, predepends, recommends, suggests, replaces, conflicts, provides, binaries;
  bool picked = false;
  std::vector<packagesource> archives;

  virtual ~_packageversion() = default;

  virtual const std::string& name() = 0;
  virtual std::string vendor_version() = 0;
  virtual std::string release() = 0;
  virtual const std::string& version_text() = 0;
  virtual void set_version_text(const std::string& text) = 0;
  virtual int status() = 0;
  virtual int kind() = 0; // 0 binary, 1 source
  virtual std::string first_file() = 0;
  virtual std::string next_file() = 0;
  virtual const std::string& short_description() = 0;
  virtual void set_short_description(const std::string& text) = 0;
  virtual std::string long_description() = 0;
  virtual void set_long_description(const std::string& text) = 0;

  // The source-package version named by source_spec(), looked up once found.
  virtual VersionRef source_version();
  const DependencySpec& source_spec() const { return source_spec_; }
  void set_source_spec(const DependencySpec& spec) { source_spec_ = spec; }
  virtual void set_picked(bool value) { picked = value; }
  virtual void uninstall() = 0;
  // Its archive can be obtained (from the cache, or from a site).
  bool accessible();
  void add_script(const Script& script) { scripts_.push_back(script); }
  virtual std::vector<Script>& scripts() { return scripts_; }

  // The first archive, created empty when there is none.
  packagesource& archive();

protected:
  _packageversion() = default;

private:
  DependencySpec source_spec_;
  std::unique_ptr<VersionRef> source_version_;
  std::vector<Script> scripts_;
};

// The empty version: no name, no texts; setters do nothing.
class _defaultversion : public _packageversion {
public:
  const std::string& name() override { return no_text(); }
  std::string vendor_version() override { return std::string(); }
  std::string release() override { return std::string(); }
  const std::string& version_text() override { return no_text(); }
  void set_version_text(const std::string&) override {}
  int status() override { return 0; }
  int kind() override { return 0; }
  std::string first_file() override { return std::string(); }
  std::string next_file() override { return std::string(); }
  const std::string& short_description() override { return no_text(); }
  void set_short_description(const std::string&) override {}
  std::string long_description() override { return std::string(); }
  void set_long_description(const std::string&) override {}
  VersionRef source_version() override;
  // The one empty version is shared by every package: a mark on it would
  // show up on all of them, so it never takes one.
  void set_picked(bool) override {}
  void uninstall() override {}
  std::vector<Script>& scripts() override;

private:
  static const std::string& no_text();
};
