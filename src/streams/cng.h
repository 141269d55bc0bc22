// The platform's cryptography (CNG, bcrypt.dll), loaded on first use so
// that the program still starts on systems without it. The algorithm
// providers are opened once per process and stay open until it ends.
#pragma once

#include <windows.h>

#include <bcrypt.h>

namespace cng {

struct Functions {
  decltype(&BCryptOpenAlgorithmProvider) open_algorithm_provider;
  decltype(&BCryptGetProperty) get_property;
  decltype(&BCryptCreateHash) create_hash;
  decltype(&BCryptHashData) hash_data;
  decltype(&BCryptFinishHash) finish_hash;
  decltype(&BCryptDuplicateHash) duplicate_hash;
  decltype(&BCryptDestroyHash) destroy_hash;
  decltype(&BCryptImportKeyPair) import_key_pair;
  decltype(&BCryptVerifySignature) verify_signature;
  decltype(&BCryptDestroyKey) destroy_key;
};

// The functions, or nullptr when bcrypt.dll or one of them is missing.
const Functions* functions();

// The SHA-256 and the ECDSA P-256 providers; nullptr when unavailable.
BCRYPT_ALG_HANDLE sha256_provider();
BCRYPT_ALG_HANDLE ecdsa_p256_provider();

} // namespace cng
