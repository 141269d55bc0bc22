// What the progress page shows: the engine's step texts (kept in English
// for the log and the console) in the page's language, and the download's
// totals and list of running fetches, from the string table.
#pragma once

#include <string>
#include <vector>

// One fetch that runs, as the download page lists it.
struct ShownFetch {
  std::string name;
  long long size = 0;    // bytes expected; 0 when unknown
  long long done = 0;    // bytes on hand, a continued part included
  long long resumed = 0; // bytes that came in an earlier transfer
};

// The whole download as the page sums it up.
struct DownloadTotals {
  int archives_done = 0, archives_total = 0;
  long long bytes_done = 0, bytes_total = 0;
  double bytes_per_second = 0; // of this run's transfers only; 0 unknown
};

class ProgressTexts {
public:
  // Reads the string table (the window thread, before any worker reports).
  void load();
  // The text the page shows for what the engine reported on line `index`
  // (0-2 the three lines, 3 the label of bar 1).
  std::string shown(int index, const std::string& text) const;
  // "12 из 40 архивов, 310 из 820 МБ, 1 234,5 КБ/с, осталось 1:20".
  std::string totals(const DownloadTotals& totals) const;
  // One line per fetch: "vim-9.0-3.tar.bz2: 52 % (продолжение с 47 МБ)".
  std::string fetch_list(const std::vector<ShownFetch>& fetches) const;
  // "пакет 3 из 12", "сценарий 2 из 5".
  std::string item_count(bool scripts, int number, int total) const;

private:
  struct Mapped {
    std::string english, shown;
    bool prefix;
  };
  std::vector<Mapped> mapped_;
  std::string from_, fetch_rate_, busy_, totals_, speed_, left_, resumed_, package_count_,
      script_count_;
  std::string rate_text(const std::string& text) const;
};

// Bytes as whole megabytes (MiB) from 10 up, with a decimal comma below.
std::string megabytes_shown(long long bytes);
