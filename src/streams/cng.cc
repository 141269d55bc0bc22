/*
 * Binds bcrypt.dll at run time and keeps the result for the whole process. The provider getters go
 * through open_provider(), which asks functions() for the table first, so callers need no setup
 * call. Failures are remembered as well: a null result stays null and is not tried again.
 */
#include "streams/cng.h"

namespace cng {
namespace {

template <typename F> bool resolve(HMODULE module, const char* name, F& function) {
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

bool load(Functions& f) {
  HMODULE module = LoadLibraryA("bcrypt.dll");
  // Stops at the first name that cannot be resolved, which may leave the table partly filled. The
  // module is not released, so the stored pointers stay valid.
  return module && resolve(module, "BCryptOpenAlgorithmProvider", f.open_algorithm_provider) &&
         resolve(module, "BCryptGetProperty", f.get_property) &&
         resolve(module, "BCryptCreateHash", f.create_hash) &&
         resolve(module, "BCryptHashData", f.hash_data) &&
         resolve(module, "BCryptFinishHash", f.finish_hash) &&
         resolve(module, "BCryptDuplicateHash", f.duplicate_hash) &&
         resolve(module, "BCryptDestroyHash", f.destroy_hash) &&
         resolve(module, "BCryptImportKeyPair", f.import_key_pair) &&
         resolve(module, "BCryptVerifySignature", f.verify_signature) &&
         resolve(module, "BCryptDestroyKey", f.destroy_key);
}

BCRYPT_ALG_HANDLE open_provider(LPCWSTR algorithm) {
  const Functions* f = functions();
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!f || !BCRYPT_SUCCESS(f->open_algorithm_provider(&provider, algorithm, nullptr, 0)))
    return nullptr;
  return provider;
}

} // namespace

const Functions* functions() {
  static Functions table;
  // Initialization of a local static runs once even when several threads arrive together. The
  // table is handed out only if everything resolved.
  static const bool loaded = load(table);
  return loaded ? &table : nullptr;
}

BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = open_provider(BCRYPT_SHA256_ALGORITHM);
  return provider;
}

BCRYPT_ALG_HANDLE ecdsa_p256_provider() {
  static const BCRYPT_ALG_HANDLE provider = open_provider(BCRYPT_ECDSA_P256_ALGORITHM);
  return provider;
}

} // namespace cng
