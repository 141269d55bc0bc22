// bzip2 data (setup.ini.bz2 and .tar.bz2 archives) through the decompressor.
#include "stream_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || data[0] != 'B' || data[1] != 'Z' || data[2] != 'h')
    return 0;
  return decompress_input(data, size);
}
