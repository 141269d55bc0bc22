// The detached signature of a catalogue, "setup.ini.sig" beside setup.ini:
// one or more ECDSA P-256 signatures over the SHA-256 of the uncompressed
// catalogue, each naming the key that made it (docs/signing.md):
//
//   kartova-signature 1
//   key: 5d1c0b7e9a4f2360
//   ecdsa-p256-sha256: <base64 of the 64 bytes r || s>
//
// This part reads and writes the file and names the outcome of a check;
// the check itself is in catalogue_verify.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct CatalogueSignature {
  static const size_t key_id_size = 8;
  static const size_t signature_size = 64;
  // The first 8 bytes of the SHA-256 of the signing key's X || Y.
  unsigned char key_id[key_id_size];
  // r || s, each 32 bytes, big-endian.
  unsigned char signature[signature_size];
};

// At most this many signatures in one file, and this many bytes.
const size_t max_catalogue_signatures = 16;
const size_t max_signature_file_size = 65536;

// Reads a signature file. False when the text is not one, with the reason
// in `error` (for instance "line 3: the signature is not base64").
bool parse_catalogue_signatures(const std::string& text,
                                std::vector<CatalogueSignature>& signatures, std::string& error);
// The text of a signature file holding these signatures.
std::string format_catalogue_signatures(const std::vector<CatalogueSignature>& signatures);
// A key id as 16 lowercase hex digits.
std::string key_id_text(const unsigned char id[CatalogueSignature::key_id_size]);

// What checking a catalogue against its signature file found.
struct SignatureCheck {
  enum Status { verified, no_signature, malformed, unknown_key, bad_signature };
  Status status = no_signature;
  // verified: the key that verified; unknown_key: the keys named (", "
  // between them); bad_signature: the trusted keys whose signatures failed.
  std::string keys;
  // malformed: what is wrong with the file.
  std::string reason;

  // For a log line: "verified with key 5d1c0b7e9a4f2360", "no signature",
  // "malformed signature (line 2: ...)", "signed by unknown key ...",
  // "bad signature by key ...".
  std::string describe() const;
};
