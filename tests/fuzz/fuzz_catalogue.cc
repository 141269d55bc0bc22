// setup.ini text parsed into the real catalogue builder and package
// database, as the catalogue worker does for each site, then the chooser's
// start, the dependency check and the post-install order over the result.
// A form feed in the input separates the catalogues of up to three sites.
#include "fuzz_support.h"

#include <memory>
#include <string>

#include "catalogue/ini_feedback.h"
#include "catalogue/ini_parse.h"
#include "catalogue/package_builder.h"
#include "catalogue/package_db.h"
#include "selection/dependency_check.h"
#include "selection/dependency_order.h"
#include "startup/state.h"

namespace {

void parse_sites(const uint8_t* data, size_t size) {
  IniParseFeedback feedback;
  IniDBBuilderPackage builder(feedback);
  const std::string all(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (int site = 1; site <= 3 && start <= all.size(); ++site) {
    size_t cut = site < 3 ? all.find('\f', start) : std::string::npos;
    if (cut == std::string::npos)
      cut = all.size();
    std::unique_ptr<io_stream> stream(input_stream(data + start, cut - start));
    builder.catalogue_site = "http://site" + std::to_string(site) + "/";
    catalogue_name = builder.catalogue_site + "setup.ini";
    init_catalogue_parse(stream.get(), &builder, &feedback);
    parse_catalogue();
    start = cut + 1;
  }
}

void choose_everything() {
  PackageDatabase db;
  db.fill_default_categories();
  for (PackageRecord* pkg : db.packages)
    pkg->set_requirements(TRUST_CURR, 0);
  if (!dependencies_met())
    select_missing_dependencies();
  missing_dependencies.clear();
  for (PackageRecord* pkg : db.packages) {
    if (pkg->curr) {
      pkg->set_installed(pkg->curr);
      pkg->chosen = pkg->installed;
    }
  }
  get_dependency_order();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  PackageDatabase::clear_all();
  PackageDatabase::installed_db_read = true;
  source = SOURCE_NETINST;
  parse_sites(data, size);
  choose_everything();
  PackageDatabase::clear_all();
  return 0;
}
