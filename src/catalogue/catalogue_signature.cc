/*
 * Reads and writes the text form of catalogue signatures and puts the outcome of a check into
 * words. Reader goes through the lines with two states: a key line fills the id of the current
 * entry, and the next field line completes the entry and adds it to the list. The first failure
 * stores its reason, empties the list and ends the reading, so a caller gets either the complete
 * list or none. The writer uses the same header and field names as Reader.
 */
#include "catalogue/catalogue_signature.h"

#include <cstring>

#include "startup/text.h"

namespace {

const char header[] = "kartova-signature 1";
const char header_name[] = "kartova-signature";
const char key_field[] = "key";
const char signature_field[] = "ecdsa-p256-sha256";
const char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool parse_hex(const std::string& text, unsigned char* out, size_t size) {
  // An exact length is required first, which keeps the index 2 * i + 1 inside the text below.
  if (text.size() != size * 2)
    return false;
  for (size_t i = 0; i < size; ++i) {
    int high = hex_value(text[2 * i]), low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0)
      return false;
    // The digits "5d" give 5 << 4 | 13, which is 93.
    out[i] = (unsigned char)(high << 4 | low);
  }
  return true;
}

// Standard base64 with padding, in its one canonical form (the bits left
// over at the end are zero), as Python and openssl write it.
bool parse_base64(const std::string& text, std::string& out) {
  if (text.empty() || text.size() % 4)
    return false;
  // The test above leaves at least four characters, so size() - 2 cannot wrap around.
  size_t padding = text.compare(text.size() - 2, 2, "==") == 0 ? 2 : text.back() == '=' ? 1 : 0;
  // `count` is the number of low bits in `bits` that have not been put out yet; it stays below 8
  // between digits.
  unsigned bits = 0, count = 0;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    // strchr also finds the zero that ends the table, so a zero byte in the text has to be turned
    // away before the search. A "=" before the padding is not in the table and fails too.
    const char* digit = text[i] ? strchr(base64_digits, text[i]) : nullptr;
    if (!digit)
      return false;
    // At most 12 bits are pending at a time, so keeping 24 loses nothing and stops old bits from
    // piling up. For "QUI=" the digits 16, 20 and 8 give the bytes 65 and 66 ("AB"), with two zero
    // bits left.
    bits = (bits << 6 | unsigned(digit - base64_digits)) & 0xffffff;
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += char(bits >> count & 0xff);
    }
  }
  // "QQ==" leaves four zero bits after the byte 65 and passes; "QR==" gives the same byte but
  // leaves 0001 and is refused, so one value has only one spelling.
  return (bits & ((1u << count) - 1)) == 0;
}

std::string base64_text(const unsigned char* data, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; i += 3) {
    unsigned group = unsigned(data[i]) << 16;
    if (i + 1 < size)
      group |= unsigned(data[i + 1]) << 8;
    if (i + 2 < size)
      group |= data[i + 2];
    // n bytes in the last group need n + 1 digits: with one byte left, k = 0 and 1 give digits and
    // the rest is "==". Full groups give all four.
    for (size_t k = 0; k < 4; ++k)
      text += k <= size - i ? base64_digits[group >> (18 - 6 * k) & 63] : '=';
  }
  return text;
}

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos)
    return "";
  // A character other than a blank was found above, so find_last_not_of cannot fail here.
  return text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
}

// "name: value" into its two parts; false for any other line.
bool split_field(const std::string& line, std::string& name, std::string& value) {
  size_t colon = line.find(':');
  if (colon == std::string::npos)
    return false;
  // Only the value is trimmed. A blank before the colon stays in the name, so "key : ..." is later
  // refused as an unknown field.
  name = line.substr(0, colon);
  value = trimmed(line.substr(colon + 1));
  return true;
}

class Reader {
public:
  Reader(std::vector<CatalogueSignature>& signatures, std::string& error)
      : signatures(signatures), error(error) {}

  bool read(const std::string& text) {
    if (text.size() > max_signature_file_size)
      return fail("the file is longer than 64 KiB");
    std::vector<std::string> lines = split_lines(text);
    // The header has to be the very first line; blank lines and "#" comments are skipped only
    // after it. An empty text is treated as an empty header line and fails here.
    if (!read_header(lines.empty() ? std::string() : lines[0]))
      return false;
    // Index i is line i + 1 for a reader who counts from one, as the error texts do.
    for (size_t i = 1; i < lines.size(); ++i)
      if (!lines[i].empty() && lines[i][0] != '#' && !read_line(i + 1, lines[i]))
        return false;
    // A key line as the last field leaves the flag set, because only its signature line clears it.
    if (pending_key)
      return fail("the file ends after a key without its signature");
    if (signatures.empty())
      return fail("the file holds no signature");
    return true;
  }

private:
  std::vector<CatalogueSignature>& signatures;
  std::string& error;
  bool pending_key = false;
  CatalogueSignature current{};

  bool fail(const std::string& reason) {
    error = reason;
    signatures.clear();
    return false;
  }
  bool fail_at(size_t line, const std::string& reason) {
    return fail("line " + std::to_string(line) + ": " + reason);
  }

  bool read_header(const std::string& line) {
    if (line == header)
      return true;
    // sizeof counts the ending zero, which here makes room for the blank after the name: 17
    // characters and the blank are 18, so "kartova-signature 2" matches and substr(18) gives the
    // version "2".
    if (line.compare(0, sizeof header_name, std::string(header_name) + " ") == 0)
      return fail_at(1, "unsupported format version \"" + line.substr(sizeof header_name) + "\"");
    return fail_at(1, "not a catalogue signature (\"" + std::string(header) + "\" expected)");
  }

  bool read_line(size_t number, const std::string& line) {
    std::string name, value;
    if (!split_field(line, name, value))
      return fail_at(number, "a \"name: value\" line expected");
    return pending_key ? read_signature(number, name, value) : read_key(number, name, value);
  }

  bool read_key(size_t number, const std::string& name, const std::string& value) {
    if (name != key_field)
      return fail_at(number, "\"key:\" expected, not \"" + name + ":\"");
    if (!parse_hex(value, current.key_id, sizeof current.key_id))
      return fail_at(number, "the key id is not 16 hex digits");
    // The current id is not in the list yet, as an entry is added only with its signature, so a
    // key is never compared with itself.
    for (const CatalogueSignature& earlier : signatures)
      if (memcmp(earlier.key_id, current.key_id, sizeof current.key_id) == 0)
        return fail_at(number, "key " + key_id_text(current.key_id) + " signs twice");
    // Tested at the key line: with 16 entries stored, the key of a 17th already fails, before its
    // signature is decoded.
    if (signatures.size() == max_catalogue_signatures)
      return fail_at(number, "more than 16 signatures");
    pending_key = true;
    return true;
  }

  bool read_signature(size_t number, const std::string& name, const std::string& value) {
    if (name != signature_field)
      return fail_at(number, "\"" + std::string(signature_field) + ":\" expected after the key");
    std::string raw;
    if (!parse_base64(value, raw))
      return fail_at(number, "the signature is not base64");
    // Has to come before the memcpy, whose target holds exactly 64 bytes. A signature of that size
    // takes 88 base64 characters, the last two of them padding.
    if (raw.size() != sizeof current.signature)
      return fail_at(number,
                     "the signature has " + std::to_string(raw.size()) + " bytes instead of 64");
    memcpy(current.signature, raw.data(), raw.size());
    signatures.push_back(current);
    pending_key = false;
    return true;
  }
};

std::string joined_keys_phrase(const std::string& keys) {
  // Ids are hex digits, so a comma can only come from the ", " between two of them.
  return (keys.find(',') == std::string::npos ? "key " : "keys ") + keys;
}

} // namespace

bool parse_catalogue_signatures(const std::string& text,
                                std::vector<CatalogueSignature>& signatures, std::string& error) {
  // Both outputs are emptied first, so nothing from an earlier call remains in the list or in the
  // error text.
  signatures.clear();
  error.clear();
  return Reader(signatures, error).read(text);
}

std::string format_catalogue_signatures(const std::vector<CatalogueSignature>& signatures) {
  std::string text = std::string(header) + "\n";
  // The key goes before its signature because Reader accepts the two only in that order.
  for (const CatalogueSignature& s : signatures)
    text += std::string(key_field) + ": " + key_id_text(s.key_id) + "\n" + signature_field + ": " +
            base64_text(s.signature, sizeof s.signature) + "\n";
  return text;
}

std::string key_id_text(const unsigned char id[CatalogueSignature::key_id_size]) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < CatalogueSignature::key_id_size; ++i) {
    text += digits[id[i] >> 4];
    text += digits[id[i] & 15];
  }
  return text;
}

std::string SignatureCheck::describe() const {
  switch (status) {
  case verified:
    return "verified with key " + keys;
  case no_signature:
    return "no signature";
  case malformed:
    return "malformed signature (" + reason + ")";
  case unknown_key:
    return "signed by unknown " + joined_keys_phrase(keys);
  case bad_signature:
    return "bad signature by " + joined_keys_phrase(keys);
  }
  // Reached only if status holds a value outside the enum; it gives the function a result on that
  // path too.
  return "unknown outcome";
}
