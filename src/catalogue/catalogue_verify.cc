/*
 * Checks ECDSA signatures over a catalogue digest through the platform's CNG functions. Each
 * signature is matched to a trusted key by key id and then tested with that key; the first that
 * holds settles the outcome, and failures are collected until then. A catalogue held in memory is
 * hashed first and then takes the same path as a digest passed in by the caller.
 */
#include "catalogue/catalogue_verify.h"

#include <cstring>

#include "streams/cng.h"
#include "streams/sha256.h"

namespace {

SHA256Sum sha256_of(const void* data, size_t size) {
  SHA256Sum sum;
  sum.begin();
  sum.append(static_cast<const unsigned char*>(data), size);
  sum.finish();
  return sum;
}

// ECDSA verification of one signature with one key; false for a key that
// CNG does not take (not a point of the curve) as for a wrong signature.
bool signature_holds(const TrustedKey& key, const unsigned char digest[32],
                     const CatalogueSignature& signature) {
  // Without CNG or its provider no signature can hold, so the outcome for a known key is
  // bad_signature rather than a pass.
  const cng::Functions* f = cng::functions();
  BCRYPT_ALG_HANDLE provider = cng::ecdsa_p256_provider();
  if (!f || !provider)
    return false;
  // CNG takes a public key as one block, the header followed directly by X and Y. The 32 in the
  // header is the length of one coordinate in bytes.
  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + sizeof key.point];
  BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  memcpy(blob, &header, sizeof header);
  memcpy(blob + sizeof header, key.point, sizeof key.point);
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(f->import_key_pair(provider, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle, blob,
                                         sizeof blob, 0)))
    return false;
  // The status is kept rather than returned at once, so that the key handle is destroyed whether
  // or not the signature holds. The casts are there because CNG declares its input pointers
  // without const.
  NTSTATUS status =
      f->verify_signature(handle, nullptr, const_cast<PUCHAR>(digest), 32,
                          const_cast<PUCHAR>(signature.signature), sizeof signature.signature, 0);
  f->destroy_key(handle);
  return BCRYPT_SUCCESS(status);
}

const TrustedKey* key_with_id(const unsigned char id[CatalogueSignature::key_id_size],
                              const TrustedKey* keys, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (trusted_key_id(keys[i]) == key_id_text(id))
      return &keys[i];
  return nullptr;
}

void add_key(std::string& list, const std::string& id) {
  list += (list.empty() ? "" : ", ") + id;
}

} // namespace

std::string trusted_key_id(const TrustedKey& key) {
  // key_id_text reads only the first 8 bytes of the digest, and the temporary sum lives until that
  // call has returned.
  return key_id_text(sha256_of(key.point, sizeof key.point).get_digest());
}

SignatureCheck verify_catalogue_digest(const unsigned char digest[32],
                                       const std::vector<CatalogueSignature>& signatures,
                                       const TrustedKey* keys, size_t key_count) {
  // Failures are gathered in two results because a later signature may still verify, and which
  // failure to report is known only at the end.
  SignatureCheck bad, unknown;
  bad.status = SignatureCheck::bad_signature;
  unknown.status = SignatureCheck::unknown_key;
  for (const CatalogueSignature& signature : signatures) {
    const TrustedKey* key = key_with_id(signature.key_id, keys, key_count);
    if (!key) {
      add_key(unknown.keys, key_id_text(signature.key_id));
    } else if (signature_holds(*key, digest, signature)) {
      SignatureCheck good;
      good.status = SignatureCheck::verified;
      good.keys = key_id_text(signature.key_id);
      return good;
    } else {
      add_key(bad.keys, key_id_text(signature.key_id));
    }
  }
  // An empty list would come out as unknown_key with no key named; the parser refuses a file
  // without signatures before that can happen.
  return bad.keys.empty() ? unknown : bad;
}

SignatureCheck check_catalogue_signature(const std::string& catalogue,
                                         const std::string* signature_file, const TrustedKey* keys,
                                         size_t key_count) {
  // Starts as no_signature, the default status, so it can be returned unchanged when there is no
  // file.
  SignatureCheck check;
  if (!signature_file)
    return check;
  std::vector<CatalogueSignature> signatures;
  if (!parse_catalogue_signatures(*signature_file, signatures, check.reason)) {
    check.status = SignatureCheck::malformed;
    return check;
  }
  return verify_catalogue_digest(sha256_of(catalogue.data(), catalogue.size()).get_digest(),
                                 signatures, keys, key_count);
}
