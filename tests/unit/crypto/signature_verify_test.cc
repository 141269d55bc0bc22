// Catalogue signatures made by scripts/make-mirror with openssl at build
// time (make_vectors.sh), checked by CNG: good ones, tampered catalogues,
// wrong, unknown and rotated keys, damaged signature files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue_verify.h"
#include "support/crypto_vectors.h"

namespace {

// Members are initialised in the order of their declaration, so the signatures have to stand
// before the ids taken from them. GoogleTest builds a new fixture for each test, so the vectors
// are loaded anew every time.
class CatalogueSignatureTest : public testing::Test {
protected:
  const std::string catalogue = crypto_vector("setup.ini");
  const std::string sig_a = crypto_vector("a.sig"), sig_b = crypto_vector("b.sig"),
                    sig_ab = crypto_vector("ab.sig");
  const TrustedKey key_a = key_from_line(crypto_vector("a.pub")),
                   key_b = key_from_line(crypto_vector("b.pub"));
  const std::string id_a = key_id_in(sig_a), id_b = key_id_in(sig_b);

  // A null signature means that there is no signature file, which differs from an empty one: the
  // first gives no_signature, the second malformed. The keys are taken by value so that cases can
  // pass brace lists, including an empty one.
  static SignatureCheck check(const std::string& catalogue, const std::string* signature,
                              std::vector<TrustedKey> keys) {
    return check_catalogue_signature(catalogue, signature, keys.data(), keys.size());
  }
};

// Failures print the description of the outcome as well as its status number, and do not stop the
// test, so one run shows every case that goes wrong.
void expect_outcome(const SignatureCheck& check, SignatureCheck::Status status,
                    const std::string& keys, const std::string& what) {
  EXPECT_EQ(check.status, status) << what << ": " << check.describe();
  EXPECT_EQ(check.keys, keys) << what;
}

} // namespace

// One id is computed from the public key and the other was written into the signature file by the
// signing script. If the two ever differed, a trusted key would not be found and its signature
// would count as unknown.
TEST_F(CatalogueSignatureTest, KeyIdsAgreeWithTheTool) {
  ASSERT_EQ(id_a.size(), 16u);
  EXPECT_EQ(trusted_key_id(key_a), id_a);
  EXPECT_EQ(trusted_key_id(key_b), id_b);
  EXPECT_NE(id_a, id_b);
}

// A verified outcome names only the key that verified, even when the file holds further
// signatures. An unknown_key outcome names every signer, in the order of the file.
TEST_F(CatalogueSignatureTest, TrustedKeysVerifyAndOthersDoNot) {
  const struct {
    const char* what;
    const std::string* signature;
    std::vector<TrustedKey> keys;
    SignatureCheck::Status status;
    std::string keys_named;
  } cases[] = {
      {"signed by the one trusted key", &sig_a, {key_a}, SignatureCheck::verified, id_a},
      {"signed by the second of two trusted keys",
       &sig_a,
       {key_b, key_a},
       SignatureCheck::verified,
       id_a},
      {"signed by a key not trusted", &sig_b, {key_a}, SignatureCheck::unknown_key, id_b},
      {"no trusted key at all", &sig_a, {}, SignatureCheck::unknown_key, id_a},
      // A file signed by an old and a new key: each key alone verifies it.
      {"rotation, old key trusted", &sig_ab, {key_a}, SignatureCheck::verified, id_a},
      {"rotation, new key trusted", &sig_ab, {key_b}, SignatureCheck::verified, id_b},
      {"rotation, neither trusted", &sig_ab, {}, SignatureCheck::unknown_key, id_a + ", " + id_b},
      {"no signature file", nullptr, {key_a}, SignatureCheck::no_signature, ""},
  };
  for (const auto& c : cases)
    expect_outcome(check(catalogue, c.signature, c.keys), c.status, c.keys_named, c.what);
}

TEST_F(CatalogueSignatureTest, AnyChangedByteOfTheCatalogueIsABadSignature) {
  // The first, middle and last byte are tried, each with its lowest bit flipped. With two
  // signatures and only b trusted, a is unknown and b fails; the outcome must be the failure and
  // must name b alone.
  for (size_t at : {size_t(0), catalogue.size() / 2, catalogue.size() - 1}) {
    std::string tampered = catalogue;
    tampered[at] ^= 1;
    expect_outcome(check(tampered, &sig_a, {key_a}), SignatureCheck::bad_signature, id_a,
                   "byte " + std::to_string(at));
    // A second signature from an unknown key does not hide the bad one.
    expect_outcome(check(tampered, &sig_ab, {key_b}), SignatureCheck::bad_signature, id_b,
                   "two signatures, byte " + std::to_string(at));
  }
  // The signature covers the exact bytes, so even a change in length at the very end has to be
  // noticed.
  expect_outcome(check(catalogue + "\n", &sig_a, {key_a}), SignatureCheck::bad_signature, id_a,
                 "a line feed added");
  expect_outcome(check(catalogue.substr(0, catalogue.size() - 1), &sig_a, {key_a}),
                 SignatureCheck::bad_signature, id_a, "the last byte cut");
}

TEST_F(CatalogueSignatureTest, WrongKeyOrChangedSignatureIsABadSignature) {
  std::vector<CatalogueSignature> signatures;
  std::string error;
  ASSERT_TRUE(parse_catalogue_signatures(sig_a, signatures, error)) << error;
  // Key a's signature presented as key b's.
  std::vector<CatalogueSignature> relabelled = signatures;
  // This relies on the parser replacing the old content of the list. The copy made before keeps
  // a's signature, and entry 0 now supplies b's id.
  ASSERT_TRUE(parse_catalogue_signatures(sig_b, signatures, error)) << error;
  memcpy(relabelled[0].key_id, signatures[0].key_id, CatalogueSignature::key_id_size);
  const std::string wrong_key = format_catalogue_signatures(relabelled);
  // Key a is trusted and would match the signature, but the id in the file decides which key is
  // tried, so the check has to fail under b's name.
  expect_outcome(check(catalogue, &wrong_key, {key_a, key_b}), SignatureCheck::bad_signature, id_b,
                 "signed by a, named b");
  // One bit of r, one of s.
  ASSERT_TRUE(parse_catalogue_signatures(sig_a, signatures, error)) << error;
  // Bytes 0 to 31 hold r and 32 to 63 hold s, so 5 and 40 touch one each. The changed bytes are
  // encoded again, which keeps the file well formed and leaves the failure to the verification
  // itself.
  for (size_t at : {size_t(5), size_t(40)}) {
    std::vector<CatalogueSignature> changed = signatures;
    changed[0].signature[at] ^= 0x10;
    const std::string text = format_catalogue_signatures(changed);
    expect_outcome(check(catalogue, &text, {key_a}), SignatureCheck::bad_signature, id_a,
                   "signature byte " + std::to_string(at));
  }
  // A trusted "key" that is no point of the curve fails the same way.
  TrustedKey off_curve = key_a;
  off_curve.point[63] ^= 1;
  std::vector<CatalogueSignature> for_off_curve = signatures;
  // The file has to name the id computed for the altered key. Otherwise no trusted key would match
  // and the outcome would be unknown_key before the point is ever used.
  const std::string off_id = trusted_key_id(off_curve);
  // Each byte comes from two hex digits: an id starting "372a" gives 0x37 for k = 0 and 0x2a for k
  // = 1.
  for (size_t k = 0; k < CatalogueSignature::key_id_size; ++k)
    for_off_curve[0].key_id[k] = (unsigned char)std::stoi(off_id.substr(2 * k, 2), nullptr, 16);
  const std::string off_text = format_catalogue_signatures(for_off_curve);
  expect_outcome(check(catalogue, &off_text, {off_curve}), SignatureCheck::bad_signature, off_id,
                 "a trusted key off the curve");
}

TEST_F(CatalogueSignatureTest, DamagedSignatureFilesAreMalformed) {
  const size_t line = sig_a.find("ecdsa-p256-sha256: ");
  // Without the name in the file, the position would be npos and the sums below would wrap round
  // to a cut in the wrong place.
  ASSERT_NE(line, std::string::npos);
  // The 19 is the length of "ecdsa-p256-sha256: ", and the 64 characters after it are 16 whole
  // groups, hence 48 bytes: valid base64 but too short. Cutting at the start of that name leaves a
  // key with no signature.
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"signature cut inside a group", sig_a.substr(0, sig_a.size() - 7),
       "line 3: the signature is not base64"},
      {"signature cut to 48 bytes", sig_a.substr(0, line + 19 + 64),
       "line 3: the signature has 48 bytes instead of 64"},
      {"cut after the key", sig_a.substr(0, line),
       "the file ends after a key without its signature"},
      {"empty file", "", "line 1: not a catalogue signature (\"kartova-signature 1\" expected)"},
  };
  // The right key is trusted in each case, so the damage to the file alone decides. The reason is
  // compared too, since the status would be the same for all four.
  for (const auto& c : cases) {
    SignatureCheck result = check(catalogue, &c.text, {key_a});
    EXPECT_EQ(result.status, SignatureCheck::malformed) << c.what;
    EXPECT_EQ(result.reason, c.reason) << c.what;
  }
}
