// The signature vectors that tests/unit/crypto/make_vectors.sh makes with
// scripts/make-mirror (and so with openssl) before the tests run, in
// tests/crypto/ beside the test binaries: a catalogue (setup.ini), two key
// pairs (a.pub, b.pub), its signature by each (a.sig, b.sig) and by both
// (ab.sig). A test binary that reads them depends on crypto_vectors.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "catalogue/trusted_keys.h"

inline std::string crypto_vector(const std::string& name) {
  char full[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, full, sizeof full);
  std::string path(full, length);
  path = path.substr(0, path.find_last_of("\\/")) + "\\crypto\\" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path << " is missing (made by make_vectors.sh)";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A key from its line as `make-mirror --new-key` prints it.
inline TrustedKey key_from_line(const std::string& line) {
  TrustedKey key{};
  std::istringstream words(line);
  std::string kind, hex;
  words >> kind >> hex;
  EXPECT_EQ(kind, "ecdsa-p256");
  EXPECT_EQ(hex.size(), 128u);
  for (size_t i = 0; i < sizeof key.point && 2 * i + 1 < hex.size(); ++i)
    key.point[i] = (unsigned char)std::stoi(hex.substr(2 * i, 2), nullptr, 16);
  key.name = "test key";
  return key;
}

// The key id written in a signature file (by make-mirror, with Python's hashlib).
inline std::string key_id_in(const std::string& signature_file) {
  size_t at = signature_file.find("key: ");
  return at == std::string::npos ? "" : signature_file.substr(at + 5, 16);
}
