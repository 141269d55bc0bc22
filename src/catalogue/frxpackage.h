// The version kind used for every package version of the system:
// catalogue versions, source versions and installed versions.
#pragma once

#include "catalogue/package_version.h"

#include <memory>
#include <string>

class io_stream;

class frxpackage : public _packageversion {
public:
  // kind: 0 binary, 1 source.
  frxpackage(const std::string& package_name, int package_kind);
  // A version read from the installed-package database.
  frxpackage(const std::string& package_name, const std::string& archive_name,
             const std::string& version, int package_status, int package_kind);
  ~frxpackage() override;

  const std::string& name() override { return name_; }
  std::string vendor_version() override { return vendor_version_; }
  std::string release() override { return release_; }
  const std::string& version_text() override { return version_text_; }
  // Also splits the text at its last "-" into vendor version and release.
  void set_version_text(const std::string& text) override;
  int status() override { return status_; }
  int kind() override { return kind_; }
  // Lines of the installed file list /etc/setup/<name>.lst.gz; empty text
  // when there is no list or no further line.
  std::string first_file() override;
  std::string next_file() override;
  const std::string& short_description() override { return short_description_; }
  void set_short_description(const std::string& text) override { short_description_ = text; }
  std::string long_description() override { return long_description_; }
  void set_long_description(const std::string& text) override { long_description_ = text; }
  // Forgets the installed file list (closes it and removes the file).
  void uninstall() override;

  const std::string& installed_from() const { return installed_from_; }

private:
  std::string file_list_url() const;
  void close_file_list();
  std::string read_line();

  std::string name_, vendor_version_, release_, version_text_, installed_from_;
  std::string short_description_, long_description_;
  int status_ = 1;
  int kind_ = 0;
  io_stream* file_list_ = nullptr; // decompressing reader, owns the raw stream
};
