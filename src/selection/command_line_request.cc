// Apart from package_request.cc, which the host build takes without the options.
#include "selection/package_request.h"
#include "startup/options.h"

PackageRequest command_line_request() {
  PackageRequest request;
  request.install = split_list(PackagesOption);
  request.remove = split_list(RemovePackagesOption);
  request.categories = split_list(CategoriesOption);
  return request;
}
