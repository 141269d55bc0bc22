// The mirror-list step: builds all_sites from the built-in list and reads
// the cached list of the last run, before the mirror page is shown.
#include <windows.h>

#include <string>

#include "net/site.h"
#include "resource.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "string_ids.h"

int prepare_site_list(RunContext& run) {
  if (mirror_list_loaded)
    return IDD_SITE;
  cache_loaded = false;
  write_cache = false;
  std::string cache_text;
  if (read_mirror_cache(cache_text)) {
    log(LOG_DETAIL) << "Loaded cached mirror list" << end_entry;
    cache_loaded = true;
  } else {
    log(LOG_DETAIL) << "Cached mirror list unavailable" << end_entry;
  }
  if (load_string(IDS_MIRROR_LST).empty()) {
    plain_box(run.questions, BoxOwner::wizard,
              "Can't get list of download sites.\nMake sure your network settings are correct "
              "and try again.",
              "", MB_OK);
    return IDD_NET;
  }
  const std::string current = default_site_list();
  write_cache = !current.empty();
  merge_site_list(all_sites, current);
  merge_site_list(cached_sites, cache_text);
  mirror_list_loaded = true;
  return IDD_SITE;
}
