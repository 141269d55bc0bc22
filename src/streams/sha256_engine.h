// The computation behind SHA256Sum: the platform's (CNG, sha256_cng.cc) in
// the program, none in the host build (its stand-in says it is not
// available). Everything else of SHA256Sum is plain data.
#pragma once

#include <cstddef>
#include <memory>

#include "streams/sha256.h"

// Whether this system can compute SHA-256.
bool sha256_available();
// A new running computation; throws Exception* where there is none.
sha256_context_ptr sha256_start();
// A copy of a running computation.
sha256_context_ptr sha256_copy(const sha256_context& context);
void sha256_update(sha256_context& context, const unsigned char* data, size_t count);
// The digest of everything added; the context is spent.
void sha256_finish(sha256_context& context, unsigned char digest[SHA256Sum::size]);
