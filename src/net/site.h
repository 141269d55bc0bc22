// The mirror list: known sites, the user's choice, the cached list of the
// last run and the check for chosen sites that the list no longer offers.
// No window code here; the mirror page and the mirror-list step use it.
#pragma once

#include <string>
#include <vector>

#include "startup/run_state.h"
#include "startup/user_settings.h"

struct MirrorSite {
  std::string url;
  std::string server_name; // empty for sites the user or the settings added
  std::string area;
  std::string location;
  std::string display_url; // scheme and host: the sort key's base
  std::string sort_key;    // orders and identifies sites (ignoring case)

  MirrorSite() = default;
  explicit MirrorSite(const std::string& site_url, const std::string& server = std::string(),
                      const std::string& site_area = std::string(),
                      const std::string& site_location = std::string());

  // Same site: equal sort keys ignoring case.
  bool same_site(const MirrorSite& other) const;
};

typedef std::vector<MirrorSite> SiteList;

// `url` up to the first "/" after the first "." (the whole url without one).
std::string site_display_url(const std::string& url);
// The host labels from the top-level domain down, each followed by a space
// (one more space first for a three-letter top-level domain), then the url.
std::string site_sort_key(const std::string& url, const std::string& display_url);

extern SiteList all_sites;       // offered on the mirror page, sorted (user additions appended)
extern SiteList cached_sites;    // read from "mirrors-lst" this run
extern SiteList dropped_sites;   // chosen sites the cache knew and the list no longer offers
extern SiteList selected_sites;  // the user's choice, in order
extern std::string dropped_text; // URLs of dropped_sites, CR LF between them
extern bool mirror_list_loaded;
extern bool cache_loaded;
extern bool write_cache;

// The first entry of `list` that is the same site, or nullptr.
MirrorSite* find_site(SiteList& list, const MirrorSite& site);
// Inserts after the entries whose keys are not greater, ignoring case.
void insert_sorted(SiteList& list, const MirrorSite& site);
// One site per usable line: "http://", "https://" or "ftp://" lines of
// url;server_name;area;location (missing fields empty). A site already in
// the list replaces its entry; a new one goes to its sorted place.
void merge_site_list(SiteList& list, const std::string& text);
// "url;server_name;area;location\n" for every site of the list with an
// organisation (only_official) or every site.
std::string site_lines(const SiteList& list, bool only_official);
// Selects a saved site, adding it to all_sites unless it is a legacy FTP site.
void register_saved_site(const std::string& url);
// True when `url` begins (ignoring case) with one of the legacy FTP sites.
bool is_legacy_ftp_site(const std::string& url);

// Fills dropped_sites and dropped_text from selected_sites (logging each);
// true when some chosen site was dropped.
bool find_dropped_sites();
// The "mirrors-lst" text: the comment line, all_sites with an organisation
// and, with keep_dropped, the second comment line and dropped_sites.
std::string mirror_cache_text(bool keep_dropped);
// Writes "mirrors-lst" (best effort); logs the re-adding of dropped sites.
void write_mirror_cache(bool keep_dropped);
// The whole "mirrors-lst" text, or false when the setting does not exist.
bool read_mirror_cache(std::string& text);

// The built-in site list: one line for the default site.
std::string default_site_list();

// The mirror-list step (net/site_list.cc): all_sites from the built-in list
// and the cached list of the last run, once per run. The page to show next:
// 204 the mirror page, or 205 the connection page when there is no list.
int prepare_site_list(RunContext& run);

// "last-mirror": the chosen sites, one url per line.
class SiteSetting : public UserSetting {
public:
  void load() override;
  void save() override;
};

extern SiteSetting site_setting;

// "last-added-sites": the sites the user added on the mirror page, this run
// or before, one url per line. Loading offers them again (not chosen);
// lines that are no site URL are skipped.
class AddedSitesSetting : public UserSetting {
public:
  void load() override;
  void save() override;
};

extern AddedSitesSetting added_sites_setting;
// Keeps a site the user added for the next runs.
void remember_added_site(const MirrorSite& site);
