#include "streams/sha256.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "startup/exception.h"
#include "streams/cng.h"

// A running CNG hash and the object memory it lives in (given by us, as
// systems before Windows 7 require).
struct sha256_context {
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<unsigned char> object;

  sha256_context() = default;
  sha256_context(const sha256_context&) = delete;
  sha256_context& operator=(const sha256_context&) = delete;
  ~sha256_context() {
    if (hash)
      cng::functions()->destroy_hash(hash);
  }
};

namespace {

[[noreturn]] void fail(const char* what, NTSTATUS status) {
  char text[120];
  snprintf(text, sizeof text, "SHA-256: %s failed (status 0x%08lx)", what,
           static_cast<unsigned long>(status));
  throw new Exception(EXCEPTION_WHERE, text, APPERR_LOGIC_ERROR);
}

void check(const char* what, NTSTATUS status) {
  if (!BCRYPT_SUCCESS(status))
    fail(what, status);
}

size_t object_size() {
  static const size_t size = [] {
    DWORD length = 0;
    ULONG written = 0;
    check("BCryptGetProperty", cng::functions()->get_property(
                                   cng::sha256_provider(), BCRYPT_OBJECT_LENGTH,
                                   reinterpret_cast<PUCHAR>(&length), sizeof length, &written, 0));
    return size_t(length);
  }();
  return size;
}

std::unique_ptr<sha256_context> new_context() {
  if (!SHA256Sum::available())
    throw new Exception(EXCEPTION_WHERE, "SHA-256 is not available on this system",
                        APPERR_LOGIC_ERROR);
  std::unique_ptr<sha256_context> context(new sha256_context);
  context->object.resize(object_size());
  return context;
}

std::unique_ptr<sha256_context> copy_context(const sha256_context& other) {
  std::unique_ptr<sha256_context> context = new_context();
  check("BCryptDuplicateHash",
        cng::functions()->duplicate_hash(other.hash, &context->hash, context->object.data(),
                                         context->object.size(), 0));
  return context;
}

void require_accumulating(SHA256Sum::State state, const char* operation) {
  if (state != SHA256Sum::Accumulating)
    throw new std::logic_error(std::string("SHA256Sum::") + operation +
                               "() called on an object not in the 'Accumulating' state");
}

} // namespace

SHA256Sum::SHA256Sum() : state(Empty), digest{} {}

SHA256Sum::SHA256Sum(const SHA256Sum& other) : state(other.state), digest{} {
  memcpy(digest, other.digest, sizeof digest);
  if (other.context)
    context = copy_context(*other.context);
}

SHA256Sum& SHA256Sum::operator=(const SHA256Sum& other) {
  if (this != &other) {
    std::unique_ptr<sha256_context> copy;
    if (other.context)
      copy = copy_context(*other.context);
    state = other.state;
    memcpy(digest, other.digest, sizeof digest);
    context = std::move(copy);
  }
  return *this;
}

SHA256Sum::~SHA256Sum() = default;

bool SHA256Sum::available() {
  return cng::functions() && cng::sha256_provider();
}

void SHA256Sum::set(const unsigned char source[size]) {
  memcpy(digest, source, sizeof digest);
  context.reset();
  state = Set;
}

void SHA256Sum::begin() {
  context.reset();
  state = Empty;
  std::unique_ptr<sha256_context> fresh = new_context();
  check("BCryptCreateHash",
        cng::functions()->create_hash(cng::sha256_provider(), &fresh->hash, fresh->object.data(),
                                      fresh->object.size(), nullptr, 0, 0));
  context = std::move(fresh);
  state = Accumulating;
}

void SHA256Sum::append(const unsigned char* data, size_t count) {
  require_accumulating(state, "append");
  // CNG takes at most a ULONG at a time.
  while (count) {
    ULONG part = count > 0x40000000 ? 0x40000000 : ULONG(count);
    check("BCryptHashData",
          cng::functions()->hash_data(context->hash, const_cast<PUCHAR>(data), part, 0));
    data += part;
    count -= part;
  }
}

void SHA256Sum::finish() {
  require_accumulating(state, "finish");
  check("BCryptFinishHash", cng::functions()->finish_hash(context->hash, digest, sizeof digest, 0));
  context.reset();
  state = Set;
}

bool SHA256Sum::operator==(const SHA256Sum& other) const {
  if (state != Set || other.state != Set)
    throw new std::logic_error("SHA256Sum comparison attempted on operands not in the 'Set' state");
  return memcmp(digest, other.digest, sizeof digest) == 0;
}

std::string SHA256Sum::hex() const {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}
