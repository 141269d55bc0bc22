// Checking a catalogue against its detached signature with the platform's
// cryptography (CNG): the SHA-256 of the catalogue's bytes, then ECDSA P-256
// with each trusted key that the signature file names.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue_signature.h"
#include "catalogue/trusted_keys.h"

// The key id of a trusted key: the first 8 bytes of the SHA-256 of X || Y.
std::string trusted_key_id(const TrustedKey& key);

// `signature_file` is the text of setup.ini.sig, nullptr when there is none.
// Verified when a trusted key's signature is good; a bad one from a
// trusted key is refused even when another signature is from an unknown key.
SignatureCheck check_catalogue_signature(const std::string& catalogue,
                                         const std::string* signature_file, const TrustedKey* keys,
                                         size_t key_count);

// The same for a parsed file and the SHA-256 of the catalogue.
SignatureCheck verify_catalogue_digest(const unsigned char digest[32],
                                       const std::vector<CatalogueSignature>& signatures,
                                       const TrustedKey* keys, size_t key_count);
