// SHA-256 digest (FIPS 180-4): either a value taken from the catalogue or a
// running computation over an archive's bytes, used like MD5Sum. The
// platform computes it (CNG); where it cannot (no bcrypt.dll), begin()
// throws and available() says so beforehand.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct sha256_context;
struct sha256_context_deleter {
  void operator()(sha256_context* context) const;
};
typedef std::unique_ptr<sha256_context, sha256_context_deleter> sha256_context_ptr;

class SHA256Sum {
public:
  enum State { Empty = 0, Accumulating = 1, Set = 2 };
  static const size_t size = 32;

  SHA256Sum();
  SHA256Sum(const SHA256Sum& other);
  SHA256Sum& operator=(const SHA256Sum& other);
  ~SHA256Sum();

  // Whether this system can compute SHA-256.
  static bool available();

  // Takes a ready digest (32 bytes); drops any running computation.
  void set(const unsigned char digest[size]);
  // Starts a new computation.
  void begin();
  // Adds bytes; logic error unless Accumulating.
  void append(const unsigned char* data, size_t count);
  // Completes the computation into the digest; logic error unless Accumulating.
  void finish();
  // Both sides must be Set (logic error otherwise).
  bool operator==(const SHA256Sum& other) const;
  bool operator!=(const SHA256Sum& other) const { return !(*this == other); }
  // 64 lowercase hex digits of the digest.
  std::string hex() const;

  State get_state() const { return state; }
  const unsigned char* get_digest() const { return digest; }

private:
  State state;
  unsigned char digest[size];
  sha256_context_ptr context;
};
