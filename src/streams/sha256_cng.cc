// SHA-256 computed by the platform (CNG, bcrypt.dll).
#include "streams/sha256_engine.h"

#include <cstdio>
#include <vector>

#include "startup/exception.h"
#include "streams/cng.h"

// A running CNG hash and the object memory it lives in (given by us, as
// systems before Windows 7 require).
struct sha256_context {
  // Stays null until CNG has created the hash, so a context whose creation failed is freed without
  // a destroy call.
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Must outlive the hash and keep its address: the destructor body destroys the hash before this
  // member is freed, and the vector is not resized once the hash exists.
  std::vector<unsigned char> object;

  sha256_context() = default;
  // A plain copy would share the handle and destroy it twice; sha256_copy duplicates the hash
  // instead.
  sha256_context(const sha256_context&) = delete;
  sha256_context& operator=(const sha256_context&) = delete;
  ~sha256_context() {
    if (hash)
      cng::functions()->destroy_hash(hash);
  }
};

void sha256_context_deleter::operator()(sha256_context* context) const {
  delete context;
}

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

// Asked of CNG once and then kept. If the query throws, the static stays uninitialised and the
// next call tries again.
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

sha256_context_ptr new_context() {
  // This test must come before object_size, which uses the function table and the provider without
  // checking them.
  if (!sha256_available())
    throw new Exception(EXCEPTION_WHERE, "SHA-256 is not available on this system",
                        APPERR_LOGIC_ERROR);
  sha256_context_ptr context(new sha256_context);
  context->object.resize(object_size());
  return context;
}

} // namespace

bool sha256_available() {
  return cng::functions() && cng::sha256_provider();
}

sha256_context_ptr sha256_start() {
  sha256_context_ptr context = new_context();
  check("BCryptCreateHash", cng::functions()->create_hash(cng::sha256_provider(), &context->hash,
                                                          context->object.data(),
                                                          context->object.size(), nullptr, 0, 0));
  return context;
}

// The duplicate gets object memory of its own, so both computations can go on and end
// independently.
sha256_context_ptr sha256_copy(const sha256_context& other) {
  sha256_context_ptr context = new_context();
  check("BCryptDuplicateHash",
        cng::functions()->duplicate_hash(other.hash, &context->hash, context->object.data(),
                                         context->object.size(), 0));
  return context;
}

void sha256_update(sha256_context& context, const unsigned char* data, size_t count) {
  // CNG takes at most a ULONG at a time.
  while (count) {
    // Parts of at most 1 GiB fit a 32-bit ULONG: 2.5 GiB goes in as 1, 1 and 0.5 GiB. A count of 0
    // makes no call.
    ULONG part = count > 0x40000000 ? 0x40000000 : ULONG(count);
    check("BCryptHashData",
          cng::functions()->hash_data(context.hash, const_cast<PUCHAR>(data), part, 0));
    data += part;
    count -= part;
  }
}

// Only the hash value is taken here; the handle lives until the context is deleted.
void sha256_finish(sha256_context& context, unsigned char digest[SHA256Sum::size]) {
  check("BCryptFinishHash",
        cng::functions()->finish_hash(context.hash, digest, SHA256Sum::size, 0));
}
