// The events the setup.ini parser fires while it recognises a catalogue.
// The parser keeps no catalogue data of its own: all meaning lies in the
// order of these events (see ini_parse.h for the parse entry points).
#pragma once

#include "catalogue/version_operator.h"

#include <string>

class IniDBBuilder {
public:
  virtual ~IniDBBuilder() = default;

  // Headers (before the first package).
  virtual void set_timestamp(const std::string& text) = 0;
  virtual void set_setup_version(const std::string& text) = 0;

  // Package items.
  virtual void begin_package(const std::string& name) = 0;
  virtual void set_version(const std::string& text) = 0;
  virtual void set_sdesc(const std::string& text) = 0;
  virtual void set_ldesc(const std::string& text) = 0;
  // Install line: path first, then its MD5, then its size, then its SHA-256.
  virtual void set_install(const std::string& path) = 0;
  // Source line: path and size first, then its MD5, then its SHA-256.
  virtual void set_source(const std::string& path, const std::string& size) = 0;
  // One line of a "Files:" block.
  virtual void add_source_file(const unsigned char digest[16], const std::string& size,
                               const std::string& name) = 0;
  // 1 previous, 2 current, 3 experimental.
  virtual void set_trust(int level) = 0;
  virtual void add_category(const std::string& name) = 0;
  virtual void begin_depends() = 0;
  virtual void begin_predepends() = 0;
  virtual void set_priority(const std::string& text) = 0;
  virtual void set_installed_size(const std::string& text) = 0;
  virtual void set_maintainer(const std::string& text) = 0;
  virtual void set_architecture(const std::string& text) = 0;
  virtual void set_install_size(const std::string& text) = 0;
  virtual void set_install_md5(const unsigned char digest[16]) = 0;
  virtual void set_source_md5(const unsigned char digest[16]) = 0;
  virtual void begin_recommends() = 0;
  virtual void begin_suggests() = 0;
  virtual void begin_replaces() = 0;
  virtual void begin_conflicts() = 0;
  virtual void begin_provides() = 0;
  virtual void begin_build_depends() = 0;
  virtual void begin_binaries() = 0;
  virtual void add_description_line(const std::string& text) = 0;
  virtual void set_source_package(const std::string& name) = 0;
  virtual void set_source_package_version(const std::string& text) = 0;

  // Package lists: each entry opens an and-clause, then names its
  // alternatives, each optionally followed by its version condition.
  virtual void add_and_clause() = 0;
  virtual void add_alternative(const std::string& name) = 0;
  virtual void set_operator(version_operator op) = 0;
  virtual void set_operator_version(const std::string& text) = 0;

  // The SHA-256 (32 bytes) written after the size and MD5 of an install or
  // source line.
  virtual void set_install_sha256(const unsigned char digest[32]) = 0;
  virtual void set_source_sha256(const unsigned char digest[32]) = 0;
};
