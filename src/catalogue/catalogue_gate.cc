#include "catalogue/catalogue_gate.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "catalogue/catalogue_verify.h"
#include "net/fetch_cause.h"
#include "net/netio.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/options.h"
#include "streams/io_stream.h"
#include "streams/sha256.h"
#include "string_ids.h"

TrustedKeyList trusted_keys;

namespace {

// The SHA-256 of the stream's bytes from its start; the stream is left at
// its start. False when it cannot be read whole.
bool digest_of(io_stream& stream, unsigned char digest[SHA256Sum::size]) {
  if (stream.seek(0, SEEK_SET) != 0)
    return false;
  SHA256Sum sum;
  sum.begin();
  std::vector<unsigned char> block(65536);
  ssize_t count;
  // Only the bytes counted by each read are hashed, so the way the stream splits its data into
  // blocks does not change the digest.
  while ((count = stream.read(block.data(), block.size())) > 0)
    sum.append(block.data(), size_t(count));
  // End of data and failure both end the loop, so the count and the stream's error state are
  // tested before the digest is used; otherwise the digest of a cut catalogue would stand for the
  // whole one.
  if (count < 0 || stream.error() || stream.seek(0, SEEK_SET) != 0)
    return false;
  sum.finish();
  std::copy(sum.get_digest(), sum.get_digest() + SHA256Sum::size, digest);
  return true;
}

// Why a catalogue is refused, for the box (its log line has the English
// outcome), and what the user can do.
CauseText refusal_text(const SignatureCheck* outcome, const std::string& signature_where) {
  const std::string where = masked_url(signature_where);
  if (!outcome)
    return {load_string(IDS_SIG_UNREADABLE), load_string(IDS_ADVICE_OTHER_SITE)};
  const std::string bad = string_text(IDS_ADVICE_BAD_SIGNATURE, where.c_str());
  switch (outcome->status) {
  case SignatureCheck::no_signature:
    return {load_string(IDS_SIG_MISSING), string_text(IDS_ADVICE_UNSIGNED, where.c_str())};
  case SignatureCheck::malformed:
    return {string_text(IDS_SIG_MALFORMED, outcome->reason.c_str()), bad};
  case SignatureCheck::unknown_key:
    return {string_text(IDS_SIG_UNKNOWN_KEY, outcome->keys.c_str()), bad};
  default:
    return {string_text(IDS_SIG_BAD, outcome->keys.c_str()), bad};
  }
}

// The Russian reason, with both dates, and the advice of an age refusal.
CauseText age_text(const CatalogueAge& age, const CatalogueAgeRules& rules) {
  const std::string stamp = catalogue_date_text(age.stamp);
  const std::string reference = catalogue_date_text(age.reference);
  switch (age.status) {
  case CatalogueAge::future:
    return {string_text(IDS_AGE_FUTURE, stamp.c_str(), reference.c_str()),
            load_string(IDS_ADVICE_AGE_FUTURE)};
  case CatalogueAge::expired:
    return {string_text(IDS_AGE_EXPIRED, stamp.c_str(), rules.max_age_days, reference.c_str()),
            load_string(IDS_ADVICE_AGE_STALE)};
  default:
    return {string_text(IDS_AGE_OLDER, stamp.c_str(), reference.c_str()),
            load_string(IDS_ADVICE_AGE_OLDER)};
  }
}

SignatureCheck check(const unsigned char digest[SHA256Sum::size], const std::string* signature) {
  SignatureCheck outcome;
  if (!signature)
    return outcome; // no_signature
  std::vector<CatalogueSignature> signatures;
  if (!parse_catalogue_signatures(*signature, signatures, outcome.reason)) {
    outcome.status = SignatureCheck::malformed;
    return outcome;
  }
  return verify_catalogue_digest(digest, signatures, trusted_keys.keys, trusted_keys.count);
}

} // namespace

std::string signature_file_name(const std::string& catalogue_file) {
  return catalogue_file + ".sig";
}

std::unique_ptr<std::string> read_signature_file(io_stream& stream) {
  std::unique_ptr<std::string> text(new std::string);
  char block[4096];
  ssize_t count;
  // The size is tested before each read, so the text can pass the limit by at most one block:
  // 65536 bytes held plus a last 4096 make 69632, which the parser then refuses as too long.
  while (text->size() <= max_signature_file_size && (count = stream.read(block, sizeof block)) > 0)
    text->append(block, size_t(count));
  return text;
}

bool CatalogueGate::admit(const std::string& catalogue_where, const std::string& signature_where,
                          io_stream& catalogue, const std::string* signature) {
  verified_ = false;
  if (!checks())
    return true;
  unsigned char digest[SHA256Sum::size];
  if (!digest_of(catalogue, digest)) {
    refuse(catalogue_where, signature_where, "the catalogue could not be read", nullptr);
    return false;
  }
  const SignatureCheck outcome = check(digest, signature);
  if (outcome.status == SignatureCheck::verified) {
    log(LOG_NORMAL) << "Catalogue " << catalogue_where << ": signature " << signature_where << " "
                    << outcome.describe() << end_entry;
    verified_ = true;
    return true;
  }
  if (outcome.status == SignatureCheck::no_signature && AllowUnsignedOption) {
    log(LOG_NORMAL) << "Warning: catalogue " << catalogue_where << " has no signature ("
                    << signature_where << "); read all the same (--allow-unsigned)" << end_entry;
    return true;
  }
  refuse(catalogue_where, signature_where, outcome.describe(), &outcome);
  return false;
}

bool CatalogueGate::admit_age(const std::string& catalogue_where,
                              const std::string& signature_where, io_stream& catalogue,
                              const CatalogueAgeRules& rules, time_t now) {
  if (!checks() || !verified_)
    return true;
  const CatalogueAge age = judge_catalogue_age(catalogue_header_timestamp(catalogue), rules, now);
  if (age.status == CatalogueAge::older_let_through)
    log(LOG_NORMAL) << "Warning: catalogue " << catalogue_where << " is " << age.reason
                    << "; read all the same (--allow-older-catalogue)" << end_entry;
  if (!age.refused())
    return true;
  log(LOG_NORMAL) << "Catalogue " << catalogue_where << " refused: " << age.reason << " ("
                  << signature_where << ")" << end_entry;
  show_refusal(catalogue_where, age.reason, age_text(age, rules));
  return false;
}

void CatalogueGate::refuse(const std::string& catalogue_where, const std::string& signature_where,
                           const std::string& reason, const SignatureCheck* outcome) {
  log(LOG_NORMAL) << "Catalogue " << catalogue_where << " refused: " << reason << " ("
                  << signature_where << ")" << end_entry;
  show_refusal(catalogue_where, reason, refusal_text(outcome, signature_where));
}

// Box 132: logged with the English reason, shown with the Russian one and
// what to do.
void CatalogueGate::show_refusal(const std::string& catalogue_where, const std::string& reason,
                                 const CauseText& why) {
  const std::string shown =
      string_text(IDS_CATALOGUE_REFUSED, masked_url(catalogue_where).c_str(), why.reason.c_str());
  explained_box(run_.questions, BoxOwner::wizard, "note", box::ok, IDS_CATALOGUE_REFUSED,
                string_text(IDS_CATALOGUE_REFUSED, catalogue_where.c_str(), reason.c_str()),
                shown + "\n\n" + why.advice);
}
