// The order in which post-install scripts run: installed packages after
// the packages their installed versions depend on, cycles kept together.
#pragma once

#include <vector>

class PackageRecord;

// Computed on the first request and then kept for the whole run.
const std::vector<PackageRecord*>& get_dependency_order();
