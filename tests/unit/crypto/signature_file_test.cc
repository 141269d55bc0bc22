// The signature file format: what is read, what is refused and why, and
// that what is written reads back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/catalogue_signature.h"

namespace {

// The 64 signature bytes take 88 base64 characters: 21 groups of four for 63 bytes, then "zQ=="
// for the last one, 0xcd. The cases below cut at 84, 85 and 86 to hit that last group.
const std::string sig_a = "5kZlmiOWv8oQR5ubWt1Noj5dFgI39BaRDGQ3tZkvfgDNshyREj778O4VkMg30+vIQg1Y8qST"
                          "6Cp5Bwvhh+fyzQ==";
const std::string sig_b = "IHG8fLZmHId4wpevlI6Klkv1NPKXn2i/4ZT6hJBrf/fu1B7qN5OrhsZ+7uWmyX/Fh7mcuE3l"
                          "38+Vu6BKOf/Gvw==";

std::string file_with(const std::string& body) {
  return "kartova-signature 1\n" + body;
}

std::string entry(const std::string& key, const std::string& signature) {
  return "key: " + key + "\necdsa-p256-sha256: " + signature + "\n";
}

// A good file of exactly `size` bytes: one entry, then a comment to fill.
std::string file_of_size(size_t size) {
  std::string text = file_with(entry("372a928a6dbfb729", sig_a)) + "#";
  return text + std::string(size - text.size() - 1, 'x') + "\n";
}

// Returns the parser's message, or "(parsed)" when the text was accepted, so that a wrongly
// accepted text shows up as a mismatch. A refusal must also leave the list empty, even when an
// earlier entry was good, as in the case of a key that signs twice.
std::string parse_error(const std::string& text) {
  std::vector<CatalogueSignature> signatures;
  std::string error;
  if (parse_catalogue_signatures(text, signatures, error))
    return "(parsed)";
  EXPECT_TRUE(signatures.empty()) << text;
  return error;
}

} // namespace

TEST(SignatureFile, ReadsEntriesInEveryLayoutAWriterMightUse) {
  const std::string forms[] = {
      file_with(entry("372a928a6dbfb729", sig_a) + entry("ecd4f38c9611b3f5", sig_b)),
      // CR LF, blank and comment lines, spaces around values, capital hex,
      // no line feed at the end.
      "kartova-signature 1\r\n\r\n# made for the test\r\nkey:372A928A6DBFB729  \r\n"
      "ecdsa-p256-sha256:\t" +
          sig_a +
          "\r\n\nkey: ecd4f38c9611b3f5\n# between\n"
          "ecdsa-p256-sha256: " +
          sig_b,
  };
  // The layouts differ but must give the same entries, and writing them out again must give one
  // normal form: lower-case key ids, a single space after each colon, line feeds alone and no
  // comments.
  for (const std::string& text : forms) {
    std::vector<CatalogueSignature> signatures;
    std::string error;
    ASSERT_TRUE(parse_catalogue_signatures(text, signatures, error)) << error;
    ASSERT_EQ(signatures.size(), 2u);
    EXPECT_EQ(key_id_text(signatures[0].key_id), "372a928a6dbfb729");
    EXPECT_EQ(key_id_text(signatures[1].key_id), "ecd4f38c9611b3f5");
    // r starts e6 46 65, s ends e7 f2 cd.
    EXPECT_EQ(signatures[0].signature[0], 0xe6);
    EXPECT_EQ(signatures[0].signature[2], 0x65);
    EXPECT_EQ(signatures[0].signature[63], 0xcd);
    EXPECT_EQ(format_catalogue_signatures(signatures),
              file_with(entry("372a928a6dbfb729", sig_a) + entry("ecd4f38c9611b3f5", sig_b)));
  }
}

TEST(SignatureFile, RefusesWhatIsNotOneWithTheReason) {
  std::string seventeen;
  for (int i = 0; i < 17; ++i) {
    char id[17];
    snprintf(id, sizeof id, "%016x", i);
    seventeen += entry(id, sig_a);
  }
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "line 1: not a catalogue signature (\"kartova-signature 1\" expected)"},
      {"-----BEGIN PGP SIGNATURE-----\n",
       "line 1: not a catalogue signature (\"kartova-signature 1\" expected)"},
      {"kartova-signature 2\n" + entry("372a928a6dbfb729", sig_a),
       "line 1: unsupported format version \"2\""},
      {"kartova-signature 10\n" + entry("372a928a6dbfb729", sig_a),
       "line 1: unsupported format version \"10\""},
      {file_with(""), "the file holds no signature"},
      {file_with("# only a comment\n\n"), "the file holds no signature"},
      {file_with("key: 372a928a6dbfb729\n"), "the file ends after a key without its signature"},
      {file_with("ecdsa-p256-sha256: " + sig_a + "\n"),
       "line 2: \"key:\" expected, not \"ecdsa-p256-sha256:\""},
      {file_with("key 372a928a6dbfb729\n"), "line 2: a \"name: value\" line expected"},
      {file_with(" key: 372a928a6dbfb729\n"), "line 2: \"key:\" expected, not \" key:\""},
      {file_with(entry("372a928a6dbfb72", sig_a)), "line 2: the key id is not 16 hex digits"},
      {file_with(entry("372a928a6dbfb7290", sig_a)), "line 2: the key id is not 16 hex digits"},
      {file_with(entry("372a928a6dbfb72g", sig_a)), "line 2: the key id is not 16 hex digits"},
      {file_with("key: 372a928a6dbfb729\nkey: ecd4f38c9611b3f5\n"),
       "line 3: \"ecdsa-p256-sha256:\" expected after the key"},
      {file_with("key: 372a928a6dbfb729\ned25519: " + sig_a + "\n"),
       "line 3: \"ecdsa-p256-sha256:\" expected after the key"},
      // Truncated, lengthened, foreign characters, misplaced or missing
      // padding, bits left over that a writer never sets.
      {file_with(entry("372a928a6dbfb729", sig_a.substr(0, 84))),
       "line 3: the signature has 63 bytes instead of 64"},
      {file_with(entry("372a928a6dbfb729", sig_a.substr(0, 86) + "AAAA==")),
       "line 3: the signature has 67 bytes instead of 64"},
      {file_with(entry("372a928a6dbfb729", "")), "line 3: the signature is not base64"},
      {file_with(entry("372a928a6dbfb729", sig_a.substr(0, 86))),
       "line 3: the signature is not base64"},
      {file_with(entry("372a928a6dbfb729", "*" + sig_a.substr(1))),
       "line 3: the signature is not base64"},
      {file_with(entry("372a928a6dbfb729", sig_a.substr(0, 40) + "=" + sig_a.substr(41))),
       "line 3: the signature is not base64"},
      {file_with(entry("372a928a6dbfb729", sig_a.substr(0, 85) + "R==")),
       "line 3: the signature is not base64"},
      {file_with(entry("372a928a6dbfb729", sig_a) + entry("372A928A6DBFB729", sig_b)),
       "line 4: key 372a928a6dbfb729 signs twice"},
      {file_with(seventeen), "line 34: more than 16 signatures"},
      {file_with(entry("372a928a6dbfb729", sig_a) + "#" + std::string(65536, 'x') + "\n"),
       "the file is longer than 64 KiB"},
      {file_of_size(max_signature_file_size + 1), "the file is longer than 64 KiB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_error(c.text), c.error) << c.text.substr(0, 200);
  std::string nul = file_with(entry("372a928a6dbfb729", sig_a));
  nul[nul.size() - 10] = '\0';
  EXPECT_EQ(parse_error(nul), "line 3: the signature is not base64");
}

TEST(SignatureFile, SixtyFourKibIsTheLongestFileRead) {
  std::string longest = file_of_size(max_signature_file_size);
  ASSERT_EQ(longest.size(), 65536u);
  EXPECT_EQ(parse_error(longest), "(parsed)");
}

TEST(SignatureFile, SixteenSignaturesAreTheLimitAndEveryByteRoundTrips) {
  // A list of exactly the maximum length must still be accepted; the seventeen entries above show
  // that one more is not.
  std::vector<CatalogueSignature> signatures(max_catalogue_signatures);
  // The key ids start at 0, 16, 32 and so on up to 240, so no two are equal and the parser does
  // not refuse a repeated key. The signature bytes count on from one entry to the next and wrap at
  // 256, so four neighbouring entries cover all byte values and entry 4 starts at 0 again.
  for (size_t i = 0; i < signatures.size(); ++i) {
    for (size_t k = 0; k < CatalogueSignature::key_id_size; ++k)
      signatures[i].key_id[k] = (unsigned char)(i * 16 + k);
    for (size_t k = 0; k < CatalogueSignature::signature_size; ++k)
      signatures[i].signature[k] = (unsigned char)(i * 64 + k); // every byte value once
  }
  std::vector<CatalogueSignature> read;
  std::string error;
  ASSERT_TRUE(parse_catalogue_signatures(format_catalogue_signatures(signatures), read, error))
      << error;
  ASSERT_EQ(read.size(), signatures.size());
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(memcmp(read[i].key_id, signatures[i].key_id, CatalogueSignature::key_id_size), 0);
    EXPECT_EQ(memcmp(read[i].signature, signatures[i].signature, 64), 0) << i;
  }
}

TEST(SignatureFile, OutcomesDescribeThemselvesForTheLog) {
  // The text depends on the status, and the other two fields fill it in: a malformed file shows
  // the reason, the outcomes tied to a key show the ids. Two ids turn "key" into "keys".
  const struct {
    SignatureCheck::Status status;
    const char* keys;
    const char* reason;
    const char* text;
  } cases[] = {
      {SignatureCheck::verified, "372a928a6dbfb729", "", "verified with key 372a928a6dbfb729"},
      {SignatureCheck::no_signature, "", "", "no signature"},
      {SignatureCheck::malformed, "", "line 3: the signature is not base64",
       "malformed signature (line 3: the signature is not base64)"},
      {SignatureCheck::unknown_key, "372a928a6dbfb729", "",
       "signed by unknown key 372a928a6dbfb729"},
      {SignatureCheck::unknown_key, "372a928a6dbfb729, ecd4f38c9611b3f5", "",
       "signed by unknown keys 372a928a6dbfb729, ecd4f38c9611b3f5"},
      {SignatureCheck::bad_signature, "ecd4f38c9611b3f5", "",
       "bad signature by key ecd4f38c9611b3f5"},
  };
  // The fields are set by hand, so only the wording is tested here and no signature is checked.
  for (const auto& c : cases) {
    SignatureCheck check;
    check.status = c.status;
    check.keys = c.keys;
    check.reason = c.reason;
    EXPECT_EQ(check.describe(), c.text);
  }
}
