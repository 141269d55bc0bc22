// The catalogue builder: turns the parser's events of one or more
// catalogues into package records, versions, archives and dependency lists.
#pragma once

#include "catalogue/ini_builder.h"
#include "catalogue/package_db.h"

#include <cstdint>
#include <memory>
#include <string>

class IniParseFeedback;

// Where the distribution publishes its installer; named in the warning
// about catalogues written for a newer setup.
extern std::string installer_download_url;

class IniDBBuilderPackage : public IniDBBuilder {
public:
  uint32_t setup_timestamp = 0;
  std::string setup_version;
  std::string catalogue_site; // base URL or local directory of the catalogue being parsed
  // The catalogue being parsed was verified by a trusted key: its archives
  // are vouched for and held to their SHA-256.
  bool catalogue_verified = false;

  explicit IniDBBuilderPackage(IniParseFeedback& parse_feedback);
  // Sorts the package list by name.
  ~IniDBBuilderPackage() override;
  IniDBBuilderPackage(const IniDBBuilderPackage&) = delete;
  IniDBBuilderPackage& operator=(const IniDBBuilderPackage&) = delete;

  void set_timestamp(const std::string& text) override;
  void set_setup_version(const std::string& text) override;
  void begin_package(const std::string& name) override;
  void set_version(const std::string& text) override;
  void set_sdesc(const std::string& text) override;
  void set_ldesc(const std::string& text) override;
  void set_install(const std::string& path) override;
  void set_source(const std::string& path, const std::string& size) override;
  void add_source_file(const unsigned char digest[16], const std::string& size,
                       const std::string& name) override;
  void set_trust(int level) override;
  void add_category(const std::string& name) override;
  void begin_depends() override;
  void begin_predepends() override;
  void set_priority(const std::string& text) override;
  void set_installed_size(const std::string& text) override;
  void set_maintainer(const std::string& text) override;
  void set_architecture(const std::string& text) override;
  void set_install_size(const std::string& text) override;
  void set_install_md5(const unsigned char digest[16]) override;
  void set_source_md5(const unsigned char digest[16]) override;
  void begin_recommends() override;
  void begin_suggests() override;
  void begin_replaces() override;
  void begin_conflicts() override;
  void begin_provides() override;
  void begin_build_depends() override;
  void begin_binaries() override;
  void add_description_line(const std::string& text) override;
  void set_source_package(const std::string& name) override;
  void set_source_package_version(const std::string& text) override;
  void add_and_clause() override;
  void add_alternative(const std::string& name) override;
  void set_operator(version_operator op) override;
  void set_operator_version(const std::string& text) override;
  void set_install_sha256(const unsigned char digest[32]) override;
  void set_source_sha256(const unsigned char digest[32]) override;

  // Archives of the version and source version being built.
  packagesource& current_archive() { return current_version->archive(); }
  packagesource& current_source_archive() { return current_source_version->archive(); }

private:
  void merge_current_version();
  void open_list(DependencyList* list);
  void open_list_of(const VersionRef& version, DependencyList _packageversion::*list);
  void file_under_trust();
  bool take_size(packagesource& archive, const std::string& text);
  std::string package_name() const;
  bool have_version() const { return static_cast<bool>(current_version); }

  PackageRecord* current_package = nullptr;
  // The record of a package whose name was refused (not in the database).
  std::unique_ptr<PackageRecord> refused_package;
  VersionRef current_version;
  PackageRecord* current_source_package = nullptr;
  VersionRef current_source_version;
  DependencySpec* current_spec = nullptr;
  DependencyClause* current_alternatives = nullptr;
  DependencyList* current_list = nullptr;
  // Takes the entries of a list that has no version to belong to.
  DependencyList unowned_list;
  int trust = 0;
  // The size of the archive being described was refused: its digests that
  // follow are not taken (until its next install or source line).
  bool install_refused = false;
  bool source_refused = false;
  IniParseFeedback& feedback;
};
