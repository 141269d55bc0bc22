// Building the package database straight from the archives in a local
// package directory when it holds no catalogue.
#pragma once

#include "streams/dirwalk.h"

class IniDBBuilderPackage;

// Notes whether a non-empty catalogue file lies in the tree.
class SetupFindVisitor : public FindVisitor {
public:
  void visit_file(const std::string& directory, const WIN32_FIND_DATAA& entry) override;
  bool found = false;
};

// Feeds every package archive found to the catalogue builder.
class ScanFindVisitor : public FindVisitor {
public:
  explicit ScanFindVisitor(IniDBBuilderPackage& package_builder) : builder(package_builder) {}
  void visit_file(const std::string& directory, const WIN32_FIND_DATAA& entry) override;

private:
  IniDBBuilderPackage& builder;
};

// 1 when a catalogue lies in the tree below the working directory; 0 when
// there is none and the database has been filled from the archives found.
int scan_local_directory();
