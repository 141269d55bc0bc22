/*
 * Holds a SHA-256 digest and guards the order of calls around the engine that computes it. begin
 * opens a context, append feeds it, and finish writes the digest and drops the context; set skips
 * all that. A context exists only while Accumulating.
 */
#include "streams/sha256.h"

#include <cstring>
#include <stdexcept>

#include "startup/text.h"
#include "streams/sha256_engine.h"

namespace {

void require_accumulating(SHA256Sum::State state, const char* operation) {
  // Thrown as a pointer, so a handler must catch std::logic_error*.
  if (state != SHA256Sum::Accumulating)
    throw new std::logic_error(std::string("SHA256Sum::") + operation +
                               "() called on an object not in the 'Accumulating' state");
}

} // namespace

SHA256Sum::SHA256Sum() : state(Empty), digest{} {}

SHA256Sum::SHA256Sum(const SHA256Sum& other) : state(other.state), digest{} {
  memcpy(digest, other.digest, sizeof digest);
  if (other.context)
    context = sha256_copy(*other.context);
}

SHA256Sum& SHA256Sum::operator=(const SHA256Sum& other) {
  if (this != &other) {
    // The copy is made first because it can throw; the target then still has its old value.
    sha256_context_ptr copy;
    if (other.context)
      copy = sha256_copy(*other.context);
    state = other.state;
    memcpy(digest, other.digest, sizeof digest);
    context = std::move(copy);
  }
  return *this;
}

SHA256Sum::~SHA256Sum() = default;

bool SHA256Sum::available() {
  return sha256_available();
}

void SHA256Sum::set(const unsigned char source[size]) {
  memcpy(digest, source, sizeof digest);
  context.reset();
  state = Set;
}

void SHA256Sum::begin() {
  context.reset();
  // If sha256_start throws, the object is left Empty rather than Accumulating without a context.
  state = Empty;
  context = sha256_start();
  state = Accumulating;
}

void SHA256Sum::append(const unsigned char* data, size_t count) {
  require_accumulating(state, "append");
  sha256_update(*context, data, count);
}

void SHA256Sum::finish() {
  require_accumulating(state, "finish");
  sha256_finish(*context, digest);
  context.reset();
  state = Set;
}

bool SHA256Sum::operator==(const SHA256Sum& other) const {
  if (state != Set || other.state != Set)
    throw new std::logic_error("SHA256Sum comparison attempted on operands not in the 'Set' state");
  return memcmp(digest, other.digest, sizeof digest) == 0;
}

// Does not check the state; a newly constructed object has an all-zero digest.
std::string SHA256Sum::hex() const {
  return hex_of(digest, sizeof digest);
}
