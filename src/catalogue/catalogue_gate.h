// Which catalogues a run reads. A build with trusted catalogue keys reads a
// catalogue only when the signature file beside it ("setup.ini.sig")
// holds a good signature by one of them, or, with --allow-unsigned, when
// there is no signature file at all (a warning is logged); a signature
// that is there but does not hold refuses the catalogue even then. A
// keyless build reads every catalogue and never looks for a signature.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "catalogue/catalogue_age.h"
#include "catalogue/catalogue_signature.h"
#include "catalogue/trusted_keys.h"
#include "startup/run_state.h"

struct CauseText;

class io_stream;

struct TrustedKeyList {
  const TrustedKey* keys = nullptr;
  size_t count = 0;          // 0: a keyless build
  unsigned max_age_days = 0; // the build's limit on a site's catalogue's age (0: none)
};
// The keys of this run: the build's list (trusted_keys.h), set by the entry
// before the wizard starts; none until then.
extern TrustedKeyList trusted_keys;

// The signature file of a catalogue file: its name with ".sig" added.
std::string signature_file_name(const std::string& catalogue_file);
// The text of a signature file read from `stream`; a file longer than a
// signature file may be is cut just past that length (and so malformed).
std::unique_ptr<std::string> read_signature_file(io_stream& stream);

class CatalogueGate {
public:
  explicit CatalogueGate(RunContext& run) : run_(run) {}

  // Whether signatures are checked (the run trusts keys).
  bool checks() const { return trusted_keys.count > 0; }
  // Whether the catalogue read from `catalogue_where` may be parsed, given
  // the text of the signature file at `signature_where` (nullptr: there is
  // none). Reads the catalogue to its end and seeks it back to its start.
  // Logs the outcome; a refusal also shows box IDS_CATALOGUE_REFUSED.
  // Always true when signatures are not checked.
  bool admit(const std::string& catalogue_where, const std::string& signature_where,
             io_stream& catalogue, const std::string* signature);
  // Whether the catalogue last admitted was verified (not only let through).
  bool verified() const { return verified_; }
  // Whether a verified catalogue fetched from a site is recent enough by
  // `rules` at `now`: refused (logged, box IDS_CATALOGUE_REFUSED) when
  // older than the root's last one (unless allowed), past the build's
  // maximum age or dated in the future. Always true for a catalogue that
  // was not verified: its timestamp vouches for nothing.
  bool admit_age(const std::string& catalogue_where, const std::string& signature_where,
                 io_stream& catalogue, const CatalogueAgeRules& rules, time_t now);

private:
  // `outcome` null: the catalogue could not be read.
  void refuse(const std::string& catalogue_where, const std::string& signature_where,
              const std::string& reason, const SignatureCheck* outcome);
  void show_refusal(const std::string& catalogue_where, const std::string& reason,
                    const CauseText& why);

  RunContext& run_;
  bool verified_ = false;
};
