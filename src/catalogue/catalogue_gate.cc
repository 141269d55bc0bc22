#include "catalogue/catalogue_gate.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "catalogue/catalogue_verify.h"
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
  while ((count = stream.read(block.data(), block.size())) > 0)
    sum.append(block.data(), size_t(count));
  if (count < 0 || stream.error() || stream.seek(0, SEEK_SET) != 0)
    return false;
  sum.finish();
  std::copy(sum.get_digest(), sum.get_digest() + SHA256Sum::size, digest);
  return true;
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
    refuse(catalogue_where, signature_where, "the catalogue could not be read");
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
  refuse(catalogue_where, signature_where, outcome.describe());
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
  refuse(catalogue_where, signature_where, age.reason);
  return false;
}

void CatalogueGate::refuse(const std::string& catalogue_where, const std::string& signature_where,
                           const std::string& reason) {
  log(LOG_NORMAL) << "Catalogue " << catalogue_where << " refused: " << reason << " ("
                  << signature_where << ")" << end_entry;
  note(run_.questions, BoxOwner::wizard, IDS_CATALOGUE_REFUSED, catalogue_where.c_str(),
       reason.c_str());
}
