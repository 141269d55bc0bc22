/*
 * Checks MD5Sum against known digests and checks which calls each of its states permits. A sum
 * goes from begin through any number of append calls to finish, or gets a ready digest from set;
 * comparison needs both sides finished or set.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "streams/md5.h"

namespace {

std::string md5_hex(const std::string& text, size_t chunk) {
  MD5Sum sum;
  sum.begin();
  const unsigned char* data = reinterpret_cast<const unsigned char*>(text.data());
  // The last piece may be shorter than chunk, and an empty text makes no append call at all. A
  // chunk of 0 would never end the loop.
  for (size_t done = 0; done < text.size(); done += chunk)
    sum.append(data + done, std::min(chunk, text.size() - done));
  sum.finish();
  return sum.hex();
}

// Runs f and returns the text of the logic error it throws by pointer.
template <class F> std::string logic_error_of(F f) {
  try {
    f();
  } catch (std::logic_error* e) {
    // The text is copied before the delete because what() points into the error object.
    std::string text = e->what();
    delete e;
    return text;
  }
  return "(no error)";
}

} // namespace

TEST(MD5Sum, Rfc1321VectorsInAnyChunking) {
  const struct {
    const char* text;
    const char* digest;
  } vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Sizes 63, 64 and 65 lie around MD5's 64-byte block, and the 80-byte text fills one block and
  // part of a second.
  for (const auto& v : vectors)
    for (size_t chunk : {1, 7, 63, 64, 65, 1000})
      EXPECT_EQ(md5_hex(v.text, chunk), v.digest) << v.text << " in chunks of " << chunk;
}

TEST(MD5Sum, BlockBoundaryPadding) {
  // 55, 56 and 64 bytes put the length field in the same or the next block.
  EXPECT_EQ(md5_hex(std::string(55, 'a'), 64), "ef1772b6dff9a122358552954ad0df65");
  // Padding needs one marker byte and 8 length bytes: 55 + 1 + 8 = 64 just fits, while 56 needs a
  // second block.
  EXPECT_EQ(md5_hex(std::string(56, 'a'), 64), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(md5_hex(std::string(64, 'a'), 64), "014842d480b571495a4a0363793f7367");
}

TEST(MD5Sum, StatesAndMisuse) {
  MD5Sum empty;
  // A new object is not yet accumulating, so both finish and append are refused until begin is
  // called.
  EXPECT_EQ(empty.get_state(), MD5Sum::Empty);
  EXPECT_EQ(logic_error_of([&] { empty.finish(); }),
            "MD5Sum::finish() called on an object not in the 'Accumulating' state");
  EXPECT_EQ(logic_error_of([&] { empty.append((const unsigned char*)"x", 1); }),
            "MD5Sum::append() called on an object not in the 'Accumulating' state");

  MD5Sum computed;
  computed.begin();
  computed.append((const unsigned char*)"abc", 3);
  MD5Sum running = computed; // copies the running computation
  // Only the original is finished here; the copy goes on accumulating, so the comparison below is
  // refused although one side is ready.
  computed.finish();
  EXPECT_EQ(computed.get_state(), MD5Sum::Set);
  EXPECT_EQ(logic_error_of([&] { (void)(computed == running); }),
            "MD5Sum comparison attempted on operands not in the 'Set' state");
  EXPECT_EQ(logic_error_of([&] { computed.append((const unsigned char*)"x", 1); }),
            "MD5Sum::append() called on an object not in the 'Accumulating' state");

  // The copy reaches the same digest by itself, unaffected by the finish of the original.
  running.finish();
  EXPECT_TRUE(running == computed);

  // The digest of "abc" as raw bytes, the same as in the vector table above.
  const unsigned char catalogue[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                       0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  MD5Sum given;
  given.begin(); // a running computation is dropped by set
  given.set(catalogue);
  EXPECT_TRUE(given == computed);
  // begin also works on a finished object and starts afresh, without the digest set before.
  given.begin();
  given.append((const unsigned char*)"abd", 3);
  given.finish();
  EXPECT_FALSE(given == computed);
}
