// The walk of the local package directory that parses every setup.ini in it.
#pragma once

#include <cstdint>
#include <string>

#include "streams/dirwalk.h"

class CatalogueGate;
class io_stream;
class IniDBBuilderPackage;
class IniParseFeedback;

// Parses each setup.ini found; with a gate, only those it admits (checked
// against the signature file beside them).
class IniParseFindVisitor : public FindVisitor {
public:
  IniParseFindVisitor(IniDBBuilderPackage& builder, const std::string& local_dir,
                      IniParseFeedback& feedback, CatalogueGate* gate = nullptr);
  void visit_file(const std::string& directory, const WIN32_FIND_DATAA& entry) override;

  int parsed_count = 0;
  uint32_t newest_timestamp = 0;
  std::string newest_version;

private:
  bool admitted(const std::string& path, io_stream& catalogue);

  IniDBBuilderPackage& builder_;
  IniParseFeedback& feedback_;
  CatalogueGate* gate_;
  size_t base_length_; // length of the walk's start path, separator included
};

// The catalogue site of a setup.ini found in `directory` (as the walk gives
// it): the unescaped part below the local directory, or "." at its top.
std::string catalogue_site_of(const std::string& directory, size_t base_length);
