// The check, before download and installation, that every package to be
// present has its required packages chosen too.
//
// Layer: selection/ is engine; it includes startup/ and catalogue/ only.
#pragma once

#include "startup/text.h"

#include <map>
#include <string>
#include <vector>

class PackageRecord;

struct PackageNameOrder {
  bool operator()(const PackageRecord* a, const PackageRecord* b) const;
};

// Required package -> the packages that need it and lack it, in the order met.
typedef std::map<PackageRecord*, std::vector<PackageRecord*>, PackageNameOrder> MissingMap;
extern MissingMap missing_dependencies;

// Trust level of the chooser's last Prev/Curr/Exp choice; 0 before any (taken as 2).
extern int current_trust;

// Runs the check and fills missing_dependencies; true when nothing is missing.
bool dependencies_met();
// "Package: x\r\n\tRequired by: a, b\r\n\r\n" for every missing package;
// a page gives its own words for the two labels.
std::string missing_dependencies_text(const std::string& package_label = "Package: ",
                                      const std::string& required_label = "Required by: ");
// Chooses the default version of every missing package for current_trust.
void select_missing_dependencies();
