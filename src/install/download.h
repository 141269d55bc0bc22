// The download step: every archive the choices need is found in the local
// package cache or fetched into it, then the wizard is told where to go.
#pragma once

#include <string>
#include <vector>

#include "net/fetch_cause.h"
#include "startup/run_state.h"

class packagesource;
class ServerSlots;

// A site an archive was asked for, and why it did not come from there.
struct DownloadAttempt {
  std::string site;
  FetchCause cause;
};

// Fetches one archive into its site's directory of the cache unless a valid
// copy is there already: 0 when it is in the cache afterwards, 1 when no site
// delivered it. Only the sites chosen for this pass (selected_sites) are
// asked, each on a slot of its server in `slots` (none: one at a time); a
// server that refuses it as busy is asked again after a wait. A cached copy
// of the wrong size is fatal (string 119).
// With `attempts`, each site that failed is told there with its cause.
int download_archive(RunContext& run, packagesource& archive, ServerSlots* slots = nullptr,
                     std::vector<DownloadAttempt>* attempts = nullptr);

// The download step: sizing pass (the run's download_total), download pass
// (download_errors counts the archives no site delivered), retry question.
// Returns the page to go on with: 215 install, 204 mirror page (retry), 219
// last page.
int download_chosen_archives(RunContext& run);
