// MD5 digest (RFC 1321): either a value taken from the catalogue or a
// running computation over an archive's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct md5_context;

class MD5Sum {
public:
  enum State { Empty = 0, Accumulating = 1, Set = 2 };

  MD5Sum();
  MD5Sum(const MD5Sum& other);
  MD5Sum& operator=(const MD5Sum& other);
  ~MD5Sum();

  // Takes a ready digest (16 bytes); drops any running computation.
  void set(const unsigned char digest[16]);
  // Starts a new computation.
  void begin();
  // Adds bytes; logic error unless Accumulating.
  void append(const unsigned char* data, size_t count);
  // Completes the computation into the digest; logic error unless Accumulating.
  void finish();
  // Both sides must be Set (logic error otherwise).
  bool operator==(const MD5Sum& other) const;
  bool operator!=(const MD5Sum& other) const { return !(*this == other); }
  // 32 lowercase hex digits of the digest.
  std::string hex() const;

  State get_state() const { return state; }
  const unsigned char* get_digest() const { return digest; }

private:
  State state;
  unsigned char digest[16];
  std::unique_ptr<md5_context> context;
};
