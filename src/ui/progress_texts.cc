#include "ui/progress_texts.h"

#include <cstdarg>
#include <cinttypes>
#include <cstdio>

#include "startup/msg.h"
#include "string_ids.h"
#include "startup/text.h"

namespace {

// The engine's texts the page shows otherwise: whole texts, and beginnings
// followed by a name.
struct EngineText {
  const char* english;
  int string_id;
  bool prefix;
};
const EngineText engine_texts[] = {
    {"Downloading...", IDS_PT_DOWNLOADING, false},
    {"Connecting...", IDS_PT_CONNECTING, false},
    {"Installing", IDS_PT_INSTALLING, false},
    {"Running...", IDS_PT_RUNNING, false},
    {"Uninstalling...", IDS_PT_UNINSTALLING, false},
    {"Running preremove script...", IDS_PT_PREREMOVE, false},
    {"Progress:", IDS_PT_PROGRESS_LABEL, false},
    {"Package:", IDS_PT_PACKAGE_LABEL, false},
    {"No package", IDS_PT_NO_PACKAGE, false},
    {"(unknown)", IDS_PT_UNKNOWN, false},
    {"Checking MD5 and SHA-256 for ", IDS_PT_CHECK_BOTH, true},
    {"Checking MD5 for ", IDS_PT_CHECK_MD5, true},
    {"Checking SHA-256 for ", IDS_PT_CHECK_SHA256, true},
    {"Parsing ini file ", IDS_PT_PARSING, true},
};

std::string decimal(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.1f", value);
  std::string shown = text;
  size_t point = shown.find('.');
  if (point != std::string::npos)
    shown[point] = ',';
  return shown;
}

std::string format(const std::string& pattern, ...) {
  char text[1024];
  va_list args;
  va_start(args, pattern);
  vsnprintf(text, sizeof text, pattern.c_str(), args);
  va_end(args);
  return text;
}

} // namespace

std::string megabytes_shown(long long bytes) {
  const double mib = 1024.0 * 1024.0;
  if (bytes >= 10 * 1024 * 1024)
    return std::to_string(bytes / (1024 * 1024));
  return decimal(static_cast<double>(bytes) / mib);
}

void ProgressTexts::load() {
  mapped_.clear();
  for (const EngineText& text : engine_texts)
    mapped_.push_back({text.english, load_string(text.string_id), text.prefix});
  from_ = load_string(IDS_PT_FROM);
  fetch_rate_ = load_string(IDS_PT_FETCH_RATE);
  busy_ = load_string(IDS_PT_BUSY);
  totals_ = load_string(IDS_PT_TOTALS);
  speed_ = load_string(IDS_PT_SPEED);
  left_ = load_string(IDS_PT_LEFT);
  resumed_ = load_string(IDS_PT_RESUMED);
  package_count_ = load_string(IDS_PT_PACKAGE_COUNT);
  script_count_ = load_string(IDS_PT_SCRIPT_COUNT);
}

// A fetch's detail line, "47 %  (123k/456k)  12.3 kb/s" (kilobytes).
std::string ProgressTexts::rate_text(const std::string& text) const {
  int percent;
  long long done, total;
  double rate;
  if (sscanf(text.c_str(), "%d %%  (%lldk/%lldk)  %lf kb/s", &percent, &done, &total, &rate) != 4)
    return std::string();
  return format(fetch_rate_, percent, std::to_string(done).c_str(), std::to_string(total).c_str(),
                decimal(rate).c_str());
}

std::string ProgressTexts::shown(int index, const std::string& text) const {
  if (text.empty())
    return text;
  for (const Mapped& m : mapped_) {
    if (m.prefix ? text.compare(0, m.english.size(), m.english) == 0 : text == m.english)
      return m.shown + text.substr(m.english.size());
  }
  if (index == 1) { // "<file> from <site>"
    size_t from = text.rfind(" from ");
    if (from != std::string::npos)
      return text.substr(0, from) + " " + from_ + " " + text.substr(from + 6);
  }
  if (index == 2) {
    std::string rate = rate_text(text);
    if (!rate.empty())
      return rate;
    int seconds;
    if (sscanf(text.c_str(), "Server busy: retrying in %d", &seconds) == 1 &&
        text == "Server busy: retrying in " + std::to_string(seconds) + " s")
      return format(busy_, seconds);
  }
  return text;
}

std::string ProgressTexts::totals(const DownloadTotals& t) const {
  std::string shown =
      format(totals_, t.archives_done, t.archives_total, megabytes_shown(t.bytes_done).c_str(),
             megabytes_shown(t.bytes_total).c_str());
  if (t.bytes_per_second <= 0)
    return shown;
  shown += ", " + format(speed_, decimal(t.bytes_per_second / 1024.0).c_str());
  long long left = t.bytes_total - t.bytes_done;
  if (left > 0)
    shown +=
        ", " + format(left_, clock_text(static_cast<long long>(
                                            static_cast<double>(left) / t.bytes_per_second + 0.5))
                                 .c_str());
  return shown;
}

std::string ProgressTexts::fetch_list(const std::vector<ShownFetch>& fetches) const {
  std::string list;
  for (const ShownFetch& f : fetches) {
    if (!list.empty())
      list += "\r\n";
    list += f.name;
    if (f.size > 0)
      list += ": " + std::to_string(static_cast<int>(f.done * 100 / f.size)) + " %";
    if (f.resumed > 0)
      list += " (" + format(resumed_, megabytes_shown(f.resumed).c_str()) + ")";
  }
  return list;
}

std::string ProgressTexts::item_count(bool scripts, int number, int total) const {
  return format(scripts ? script_count_ : package_count_, number, total);
}
