#include "net/site.h"

#include <cstring>
#include <memory>

#include "net/site_config.h"
#include "startup/log.h"
#include "startup/options.h"
#include "startup/text.h"
#include "streams/io_stream.h"
#include "streams/setting_file.h"

SiteList all_sites;
SiteList cached_sites;
SiteList dropped_sites;
SiteList selected_sites;
std::string dropped_text;
bool mirror_list_loaded = false;
bool cache_loaded = false;
bool write_cache = false;

namespace {

const char* const legacy_ftp_sites[] = {KARTOVA_LEGACY_FTP_SITE_1, KARTOVA_LEGACY_FTP_SITE_2,
                                        KARTOVA_LEGACY_FTP_SITE_3};

const char* const cache_comment = "# Do not edit - see warning in " KARTOVA_MIRROR_DOC_URL "\n";
const char* const dropped_comment =
    "# Following mirrors re-added by setup.exe to warn again about dropped urls.\n";

// Position of the last "." or "/" at or before `end`, or -1.
long last_separator(const std::string& url, long end) {
  for (long i = end; i >= 0; --i)
    if (url[static_cast<size_t>(i)] == '.' || url[static_cast<size_t>(i)] == '/')
      return i;
  return -1;
}

bool begins_with(const std::string& text, const char* prefix) {
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// Splits a usable site-list line; false for lines that are not sites.
bool parse_site_line(const std::string& line, MirrorSite& site) {
  if (!begins_with(line, "http://") && !begins_with(line, "https://") &&
      !begins_with(line, "ftp://"))
    return false;
  std::string fields[4];
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t semicolon = line.find(';', start);
    if (semicolon == std::string::npos) {
      fields[i] = line.substr(start);
      start = std::string::npos;
      break;
    }
    fields[i] = line.substr(start, semicolon - start);
    start = semicolon + 1;
  }
  if (start != std::string::npos)
    fields[3] = line.substr(start);
  site = MirrorSite(fields[0], fields[1], fields[2], fields[3]);
  return true;
}

} // namespace

std::string site_display_url(const std::string& url) {
  size_t dot = url.find('.');
  if (dot == std::string::npos)
    return url;
  size_t slash = url.find('/', dot);
  return slash == std::string::npos ? url : url.substr(0, slash);
}

std::string site_sort_key(const std::string& url, const std::string& display_url) {
  if (display_url.empty())
    return url;
  std::string key;
  long d = static_cast<long>(display_url.size()) - 1;
  long e = last_separator(url, d);
  if (e >= 0 && d - e == 3)
    key += ' ';
  while (e > 0) {
    key += url.substr(static_cast<size_t>(e + 1), static_cast<size_t>(d - e));
    key += ' ';
    d = e - 1;
    e = last_separator(url, d);
  }
  return key + url;
}

MirrorSite::MirrorSite(const std::string& site_url, const std::string& server,
                       const std::string& site_area, const std::string& site_location)
    : url(site_url), server_name(server), area(site_area), location(site_location),
      display_url(site_display_url(site_url)), sort_key(site_sort_key(site_url, display_url)) {}

bool MirrorSite::same_site(const MirrorSite& other) const {
  return caseequal(sort_key, other.sort_key);
}

MirrorSite* find_site(SiteList& list, const MirrorSite& site) {
  for (MirrorSite& entry : list)
    if (entry.same_site(site))
      return &entry;
  return nullptr;
}

void insert_sorted(SiteList& list, const MirrorSite& site) {
  auto place = list.begin();
  while (place != list.end() && casecompare(place->sort_key, site.sort_key) <= 0)
    ++place;
  list.insert(place, site);
}

void merge_site_list(SiteList& list, const std::string& text) {
  for (const std::string& line : split_lines(text)) {
    MirrorSite site;
    if (line.empty() || line[0] == '#' || !parse_site_line(line, site))
      continue;
    if (MirrorSite* entry = find_site(list, site))
      *entry = site;
    else
      insert_sorted(list, site);
  }
}

std::string site_lines(const SiteList& list, bool only_official) {
  std::string text;
  for (const MirrorSite& site : list)
    if (!only_official || !site.server_name.empty())
      text += site.url + ";" + site.server_name + ";" + site.area + ";" + site.location + "\n";
  return text;
}

bool is_legacy_ftp_site(const std::string& url) {
  for (const char* prefix : legacy_ftp_sites)
    if (url.size() >= strlen(prefix) && casecompare(url, prefix, strlen(prefix)) == 0)
      return true;
  return false;
}

void register_saved_site(const std::string& url) {
  MirrorSite site(url);
  if (find_site(all_sites, site)) {
    selected_sites.push_back(site);
    return;
  }
  if (is_legacy_ftp_site(url))
    return;
  insert_sorted(all_sites, site);
  selected_sites.push_back(site);
}

bool find_dropped_sites() {
  dropped_text.clear();
  dropped_sites.clear();
  for (const MirrorSite& site : selected_sites) {
    MirrorSite* current = find_site(all_sites, site);
    if (current && !current->server_name.empty())
      continue;
    MirrorSite* cached = find_site(cached_sites, site);
    if (!cached)
      continue; // added by the user
    log(LOG_NORMAL) << "Dropped selected mirror: " << site.url << end_entry;
    dropped_sites.push_back(*cached);
    if (!dropped_text.empty())
      dropped_text += "\r\n";
    dropped_text += cached->url;
  }
  return !dropped_text.empty();
}

std::string mirror_cache_text(bool keep_dropped) {
  std::string text = cache_comment + site_lines(all_sites, true);
  if (keep_dropped)
    text += dropped_comment + site_lines(dropped_sites, false);
  return text;
}

void write_mirror_cache(bool keep_dropped) {
  if (keep_dropped)
    log(LOG_NORMAL) << "Adding dropped mirrors to cache to warn again." << end_entry;
  std::unique_ptr<io_stream> stream(open_setting_for_write("mirrors-lst"));
  if (!stream)
    return;
  std::string text = mirror_cache_text(keep_dropped);
  stream->write(text.data(), text.size());
}

bool read_mirror_cache(std::string& text) {
  std::unique_ptr<io_stream> stream(open_setting_for_read("mirrors-lst"));
  if (!stream)
    return false;
  text.clear();
  char piece[999];
  ssize_t count;
  while ((count = stream->read(piece, sizeof piece)) > 0)
    text.append(piece, static_cast<size_t>(count));
  return true;
}

std::string default_site_list() {
  return KARTOVA_DEFAULT_SITE_URL ";" KARTOVA_DEFAULT_SITE_NAME ";" KARTOVA_DEFAULT_SITE_AREA
                                  ";" KARTOVA_DEFAULT_SITE_LOCATION "\n";
}

void SiteSetting::load() {
  std::string option = SiteOption.value();
  if (!option.empty()) {
    register_saved_site(option);
    return;
  }
  std::unique_ptr<io_stream> stream(open_setting_for_read("last-mirror"));
  if (!stream) {
    register_saved_site(KARTOVA_DEFAULT_SITE_URL);
    return;
  }
  char line[1001];
  while (stream->gets(line, sizeof line)) {
    std::string url = line;
    while (!url.empty() && (url.back() == '\r' || url.back() == '\n'))
      url.pop_back();
    if (!url.empty())
      register_saved_site(url);
  }
}

void SiteSetting::save() {
  std::unique_ptr<io_stream> stream(open_setting_for_write("last-mirror"));
  if (!stream)
    return;
  std::string text;
  for (const MirrorSite& site : selected_sites)
    text += site.url + "\n";
  stream->write(text.data(), text.size());
}

namespace {

SiteList added_sites; // what "last-added-sites" is to hold

// A site URL's longest line; anything longer is no URL a user typed.
const size_t max_added_line = 2000;

// The next line without its end; false at the end of the stream. A line
// longer than any buffer comes whole, never as several.
bool read_whole_line(io_stream& stream, std::string& line) {
  line.clear();
  char byte;
  bool any = false;
  while (stream.read(&byte, 1) == 1) {
    any = true;
    if (byte == '\n')
      break;
    line += byte;
  }
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return any;
}

} // namespace

void remember_added_site(const MirrorSite& site) {
  if (!find_site(added_sites, site))
    added_sites.push_back(site);
}

void AddedSitesSetting::load() {
  added_sites.clear();
  std::unique_ptr<io_stream> stream(open_setting_for_read("last-added-sites"));
  if (!stream)
    return;
  std::string line;
  while (read_whole_line(*stream, line)) {
    MirrorSite site;
    if (line.size() > max_added_line || line.find(';') != std::string::npos ||
        !parse_site_line(line, site)) {
      if (!line.empty())
        log(LOG_DETAIL) << "Skipping a line of last-added-sites that is no site URL" << end_entry;
      continue;
    }
    remember_added_site(site);
    if (!find_site(all_sites, site))
      insert_sorted(all_sites, site);
  }
}

void AddedSitesSetting::save() {
  if (added_sites.empty())
    return; // nothing added ever: no file
  std::unique_ptr<io_stream> stream(open_setting_for_write("last-added-sites"));
  if (!stream)
    return;
  std::string text;
  for (const MirrorSite& site : added_sites)
    text += site.url + "\n";
  stream->write(text.data(), text.size());
}
