// setup.ini.sig as a mirror or someone on the way may serve it: read, and
// when it is read, written out and read back to the same signatures.
#include "fuzz_support.h"

#include <cstring>
#include <vector>

#include "catalogue/catalogue_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_setup();
  std::vector<CatalogueSignature> signatures;
  std::string error;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!parse_catalogue_signatures(text, signatures, error)) {
    if (error.empty() || !signatures.empty())
      __builtin_trap();
    return 0;
  }
  if (signatures.empty() || signatures.size() > max_catalogue_signatures)
    __builtin_trap();
  std::vector<CatalogueSignature> again;
  if (!parse_catalogue_signatures(format_catalogue_signatures(signatures), again, error) ||
      again.size() != signatures.size() ||
      memcmp(again.data(), signatures.data(), signatures.size() * sizeof signatures[0]) != 0)
    __builtin_trap();
  return 0;
}
