// gzip data (the file lists and .tar.gz archives) through the decompressor.
#include "stream_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs that are not gzip would only test the choice of decompressor.
  if (size < 2 || data[0] != 0x1f || data[1] != 0x8b)
    return 0;
  return decompress_input(data, size);
}
