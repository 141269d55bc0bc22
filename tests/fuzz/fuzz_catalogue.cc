// setup.ini text parsed into the real catalogue builder and package
// database, as the catalogue worker does for each site.
#include "fuzz_support.h"

#include <memory>

#include "catalogue/ini_feedback.h"
#include "catalogue/ini_parse.h"
#include "catalogue/package_builder.h"
#include "catalogue/package_db.h"
#include "startup/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  PackageDatabase::clear_all();
  PackageDatabase::installed_db_read = true;
  source = SOURCE_NETINST;
  {
    IniParseFeedback feedback;
    IniDBBuilderPackage builder(feedback);
    std::unique_ptr<io_stream> stream(input_stream(data, size));
    builder.catalogue_site = "http://site/";
    catalogue_name = "http://site/setup.ini";
    init_catalogue_parse(stream.get(), &builder, &feedback);
    parse_catalogue();
  }
  PackageDatabase::clear_all();
  return 0;
}
