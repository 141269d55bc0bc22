// Free-space checks made before a step changes anything: a download or an
// install that would not fit on its drive is refused with a box (what is
// needed, what is free, which drive) and the run ends with code 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "startup/run_state.h"

class packagesource;

// The drive holding a native path (or its nearest existing parent).
struct DriveSpace {
  bool known = false;      // the system told its free space
  std::string drive;       // "K:", or the share for a UNC path
  uint64_t free = 0;       // bytes free to this user
  uint64_t cluster = 4096; // allocation unit: every file takes whole ones
};
DriveSpace drive_space(const std::string& native);

// Bytes rounded up to whole clusters.
uint64_t in_clusters(uint64_t bytes, uint64_t cluster);

// The space the members of a cached archive (a URL) take once unpacked,
// each in whole clusters; 0 when it cannot be read.
uint64_t unpacked_space(const std::string& location, uint64_t cluster);

// Megabytes with one decimal (a comma), rounded up or down.
std::string megabytes(uint64_t bytes, bool round_up);

// The archives not in the cache, on the cache's drive: the bytes still to
// fetch (less the partial copies that a fetch continues).
void require_download_space(RunContext& run, const std::vector<packagesource*>& missing);

// The chosen archives unpacked, on the root's drive, less what the
// versions that go leave free.
void require_install_space(RunContext& run);
