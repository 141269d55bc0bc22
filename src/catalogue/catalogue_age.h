// How old a verified catalogue may be. A signature proves who made a
// catalogue, not when: without these checks anyone on the path could serve
// an older signed catalogue (withholding updates, or rolling versions back
// to ones with known faults) or keep serving the last one for ever.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

class io_stream;

// A catalogue dated more than this after the clock is refused: it would
// make every later catalogue look older than the last one used.
constexpr int64_t catalogue_future_slack = 24 * 60 * 60;

struct CatalogueAgeRules {
  uint32_t root_timestamp = 0; // the root's newest catalogue used (0: none)
  unsigned max_age_days = 0;   // 0: no limit
  bool allow_older = false;    // --allow-older-catalogue
};

struct CatalogueAge {
  enum Status { fresh, older_let_through, older, expired, future };
  Status status = fresh;
  std::string reason;    // for every status but fresh: what is wrong, with the dates
  int64_t stamp = 0;     // the catalogue's setup-timestamp
  int64_t reference = 0; // what it was judged against: the root's timestamp, else the clock
  int64_t clock = 0;
  bool refused() const { return status != fresh && status != older_let_through; }
};

// Judges a catalogue's setup-timestamp (0: it has none) at `now`.
CatalogueAge judge_catalogue_age(uint32_t stamp, const CatalogueAgeRules& rules, time_t now);

// The "setup-timestamp:" of the catalogue's header (the lines before its
// first package), 0 when it has none; the stream is left at its start.
uint32_t catalogue_header_timestamp(io_stream& catalogue);

// "2027-01-04 09:05:08 UTC (1798189508)".
std::string catalogue_date_text(int64_t seconds);
