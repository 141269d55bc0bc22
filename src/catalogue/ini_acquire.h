// Obtaining the catalogues: from each chosen site, or from the setup.ini
// files under the local package directory; then the checks of the newest
// catalogue timestamp and setup version.
#pragma once

#include <cstdint>
#include <string>

#include "startup/run_state.h"

class CacheIndex;
class io_stream_memory;
struct FetchCause;

// Reads a URL into a new memory stream at its start, or nullptr with the
// cause told in `why` (get_url_to_membuf in the program).
typedef io_stream_memory* (*CatalogueFetch)(RunContext& run, const std::string& url,
                                            FetchCause* why);

// "setup.ini.bz2" and "setup.ini", or the test-mode names.
const char* compressed_catalogue_name();
const char* plain_catalogue_name();

// Fetches, parses and keeps a local copy of each chosen site's catalogue;
// returns the number parsed without errors. The run's newest setup
// timestamp and version take the largest timestamp seen.
int fetch_site_catalogues(RunContext& run, CatalogueFetch fetch);
// Parses every setup.ini under the local directory; returns the number
// parsed without errors. The newest timestamp and version are theirs. The
// walk fills `index` on the way.
int search_local_directory(RunContext& run, CacheIndex* index = nullptr);
// The timestamp file and the note about a newer setup version, from the
// run's newest setup timestamp and version.
void check_timestamp_and_version(RunContext& run);
// Records the cached copy of every version's archives (local-directory
// installs have no download step to do it), with the directory listings in
// `index`.
void record_cached_archives(CacheIndex& index);

// The catalogue step: 1 when a catalogue was read, 0 when none.
int acquire_catalogues(RunContext& run, CatalogueFetch fetch);

// Whether the last catalogue step read nothing; reading it clears it. The
// page the wizard returns to then waits for the user instead of passing
// itself over (which would start the same failing step again).
bool take_catalogue_failure(RunState& run);
