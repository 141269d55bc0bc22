// The package choice a command line asks for (--packages, --remove-packages,
// --categories), made on top of the choice an unattended run makes by
// itself. Any front end calls it once the catalogues are read.
//
// Layer: selection/ is engine; it includes startup/ and catalogue/ only.
#pragma once

#include <string>
#include <vector>

struct PackageRequest {
  std::vector<std::string> install;    // chosen at their current version
  std::vector<std::string> remove;     // uninstalled (not chosen at all)
  std::vector<std::string> categories; // every package of them, as `install`
  bool empty() const { return install.empty() && remove.empty() && categories.empty(); }
};

// "a, b,,c" -> {"a", "b", "c"}: items between commas, blanks around them
// dropped, empty ones skipped.
std::vector<std::string> split_list(const std::string& text);

// The request of --packages, --remove-packages and --categories.
PackageRequest command_line_request();

// Whether the request could be made; each refusal is also logged.
struct ChoiceResult {
  bool ok() const { return errors.empty(); }
  std::vector<std::string> errors;
};

// Adds the request to the choice already made: each named package and each
// package of the named categories at its current version (the installed
// one when no catalogue has a current one), each named removal made absent,
// then what those require, as the chooser and the dependency page add it,
// for `trust`. Every name is checked before anything changes: a package or
// category that the database does not have refuses the whole request. So
// does a package to remove that a package which stays chosen requires.
ChoiceResult apply_package_request(const PackageRequest& request, int trust);

// The whole choice of an unattended run once the catalogues are read: the
// chooser's first choice for `trust` (the default versions, then what they
// require), then the request; with an empty request the missing
// dependencies are then added as the dependency page does unattended.
ChoiceResult make_unattended_choice(const PackageRequest& request, int trust);
