// Host stand-in for the platform's SHA-256 (CNG): there is none, so a
// digest taken from a catalogue is kept and compared, and a computation
// reports that SHA-256 is not available, as on a system without bcrypt.dll.
#include "streams/sha256_engine.h"

#include "startup/exception.h"

struct sha256_context {};

void sha256_context_deleter::operator()(sha256_context* context) const {
  delete context;
}

bool sha256_available() {
  return false;
}

sha256_context_ptr sha256_start() {
  throw new Exception(EXCEPTION_WHERE, "SHA-256 is not available on this system",
                      APPERR_LOGIC_ERROR);
}

sha256_context_ptr sha256_copy(const sha256_context&) {
  return sha256_context_ptr(new sha256_context);
}

void sha256_update(sha256_context&, const unsigned char*, size_t) {}

void sha256_finish(sha256_context&, unsigned char*) {}
