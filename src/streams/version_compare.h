// Ordering of version texts with embedded numbers ("1.10" after "1.9").
#pragma once

#include <string>

// -1, 0 or 1 as a sorts before, equal to or after b.
int version_compare(const std::string& a, const std::string& b);
