/*
 * Checks SHA256Sum against known digests, then against itself when the same bytes arrive in
 * different pieces, and last through its states. A computation runs begin, any number of appends,
 * finish, and only then is the digest read or compared. Calls made in the wrong state are expected
 * to throw a pointer to a std::logic_error, which a helper turns into text so that the exact
 * message can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "streams/sha256.h"

namespace {

const unsigned char* bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

std::string sha256_hex(const std::string& text, size_t chunk) {
  SHA256Sum sum;
  sum.begin();
  // Empty text makes no append at all, so the digest of nothing comes from begin and finish alone.
  // The chunk must be above 0 or the loop would not advance.
  for (size_t done = 0; done < text.size(); done += chunk)
    sum.append(bytes(text) + done, std::min(chunk, text.size() - done));
  sum.finish();
  return sum.hex();
}

// The exception is thrown as a pointer, so the handler owns it: the text is copied out before the
// delete. A call that throws nothing yields "(no error)", which matches no expected message.
template <class F> std::string logic_error_of(F f) {
  try {
    f();
  } catch (std::logic_error* e) {
    std::string text = e->what();
    delete e;
    return text;
  }
  return "(no error)";
}

} // namespace

TEST(SHA256Sum, StandardVectorsInAnyChunking) {
  ASSERT_TRUE(SHA256Sum::available());
  // The FIPS 180-2 examples: 56 and 112 bytes put the length into an extra block.
  const struct {
    std::string text;
    const char* digest;
  } vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
  };
  for (const auto& v : vectors)
    for (size_t chunk : {1, 7, 55, 56, 63, 64, 65, 1000})
      EXPECT_EQ(sha256_hex(v.text, chunk), v.digest) << v.text << " in chunks of " << chunk;
}

TEST(SHA256Sum, MillionAsInBlocks) {
  const std::string million(1000000, 'a');
  // The length is exactly 15625 blocks of 64 bytes, so the padding fills a block of its own.
  // Chunks of 65536 end on block boundaries, while 4093 is 63 blocks and 61 bytes and leaves a
  // partial block to carry over.
  for (size_t chunk : {1000000, 65536, 4093})
    EXPECT_EQ(sha256_hex(million, chunk),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0")
        << "chunks of " << chunk;
}

TEST(SHA256Sum, SplitsAroundEveryBlockBoundaryAgree) {
  // Every length around one and two blocks, split at every point.
  for (size_t length = 50; length <= 130; ++length) {
    std::string text;
    for (size_t i = 0; i < length; ++i)
      text += char('a' + i * 7 % 26);
    // The reference is made with a single append; each split below must reach the same digest with
    // two, neither of them empty.
    const std::string whole = sha256_hex(text, length);
    for (size_t split = 1; split < length; ++split) {
      SHA256Sum sum;
      sum.begin();
      sum.append(bytes(text), split);
      sum.append(bytes(text) + split, length - split);
      sum.finish();
      ASSERT_EQ(sum.hex(), whole) << "length " << length << " split at " << split;
    }
  }
}

TEST(SHA256Sum, StatesCopiesAndMisuse) {
  SHA256Sum empty;
  EXPECT_EQ(empty.get_state(), SHA256Sum::Empty);
  EXPECT_EQ(logic_error_of([&] { empty.finish(); }),
            "SHA256Sum::finish() called on an object not in the 'Accumulating' state");
  EXPECT_EQ(logic_error_of([&] { empty.append(bytes("x"), 1); }),
            "SHA256Sum::append() called on an object not in the 'Accumulating' state");

  SHA256Sum computed;
  computed.begin();
  computed.append(bytes("ab"), 2);
  // Both copies are taken after "ab" and before "c", one by construction and one by assignment.
  // Ending them with "c" and "d" shows that no copy shares its running state with another.
  SHA256Sum running = computed; // an independent copy of the running hash
  SHA256Sum assigned;
  assigned = computed;
  computed.append(bytes("c"), 1);
  computed.finish();
  EXPECT_EQ(computed.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(logic_error_of([&] { (void)(computed == running); }),
            "SHA256Sum comparison attempted on operands not in the 'Set' state");

  running.append(bytes("c"), 1);
  running.finish();
  EXPECT_TRUE(running == computed);
  assigned.append(bytes("d"), 1);
  assigned.finish();
  EXPECT_TRUE(assigned != computed);

  SHA256Sum given;
  given.begin(); // a running computation is dropped by set
  given.set(computed.get_digest());
  EXPECT_EQ(given.get_state(), SHA256Sum::Set);
  EXPECT_TRUE(given == computed);
  given.begin(); // and a held digest by begin
  EXPECT_EQ(logic_error_of([&] { (void)(given == computed); }),
            "SHA256Sum comparison attempted on operands not in the 'Set' state");
}
