#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "startup/log.h"
#include "entry/nt_security.h"
#include "startup/state.h"

namespace {
const LogFile& test_log() {
  return dynamic_cast<const LogFile&>(LogSingleton::get_instance());
}

// The caller closes the handle. It stays null if the token cannot be opened.
HANDLE query_token() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  return token;
}

// The first call is expected to fail and only reports the size needed. The spare byte keeps the
// buffer from being empty even at size 0, so an empty result means failure. The structures read
// from it contain pointers into the same buffer, so the vector has to live as long as any SID or
// list taken from it.
std::vector<unsigned char> token_info(TOKEN_INFORMATION_CLASS kind) {
  HANDLE token = query_token();
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size + 1);
  if (!GetTokenInformation(token, kind, buffer.data(), size, &size))
    buffer.clear();
  CloseHandle(token);
  return buffer;
}

// `count` says how many of the numbers belong to the SID; with 1, `b` is not used. The caller
// releases the result with FreeSid().
PSID make_sid(SID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD a, DWORD b = 0) {
  PSID sid = nullptr;
  AllocateAndInitializeSid(&authority, count, a, b, 0, 0, 0, 0, 0, 0, &sid);
  return sid;
}

// Access mask the default access list grants `sid`, or -1 without an entry.
long long granted(const std::vector<unsigned char>& dacl_info, PSID sid) {
  PACL acl = reinterpret_cast<const TOKEN_DEFAULT_DACL*>(dacl_info.data())->DefaultDacl;
  // A token without a default list has a null pointer here, which skips the loop and gives -1. The
  // first matching entry that allows access decides; entries of other types are passed over.
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (GetAce(acl, i, reinterpret_cast<void**>(&ace)) &&
        ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        EqualSid(reinterpret_cast<PSID>(&ace->SidStart), sid))
      return ace->Mask;
  }
  return -1;
}

// Entries from index `from` on that end with `text`.
int logged(const std::string& text, size_t from) {
  int count = 0;
  const auto& entries = test_log().entries();
  // The sizes are compared first, as the subtraction would wrap around for an entry shorter than
  // `text`. Comparing the end of the entry leaves out the time stamp.
  for (size_t i = from; i < entries.size(); ++i)
    count += entries[i].text.size() >= text.size() &&
             entries[i].text.compare(entries[i].text.size() - text.size(), text.size(), text) == 0;
  return count;
}

TEST(NTSecurity, SafeModeLeavesTheTokenAlone) {
  std::vector<unsigned char> before = token_info(TokenDefaultDacl);
  size_t entries = test_log().entries().size();
  // The flag covers the whole life of the object, and the inner block ends it before the flag is
  // cleared, so its construction and destruction run in safe mode too.
  safe_mode = true;
  {
    NTSecurity security;
    security.set_default_security();
  }
  safe_mode = false;
  EXPECT_EQ(token_info(TokenDefaultDacl).size(), before.size());
  EXPECT_EQ(test_log().entries().size(), entries);
}

TEST(NTSecurity, EveryoneMayOnlyReadAndRunWhatTheInstallerCreates) {
  // Remembers where the log stands, so that messages of earlier tests are not counted below.
  size_t from = test_log().entries().size();
  {
    NTSecurity security;
    security.set_default_security();
  }
  std::vector<unsigned char> dacl = token_info(TokenDefaultDacl);
  ASSERT_FALSE(dacl.empty());
  std::vector<unsigned char> user = token_info(TokenUser);
  ASSERT_FALSE(user.empty());
  // Points into `user`, so it is not freed at the end, unlike the SIDs that make_sid() allocates.
  PSID user_sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  PSID everyone = make_sid(SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID);
  PSID admins =
      make_sid(SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
  EXPECT_EQ(granted(dacl, everyone), GENERIC_READ | GENERIC_EXECUTE);
  EXPECT_EQ(granted(dacl, user_sid), GENERIC_ALL);
  EXPECT_EQ(granted(dacl, admins), GENERIC_ALL);

  // The owner step set the user or logged the failed call (Wine does not
  // support it); its failure does not keep the group step from running, which
  // prefers Users over Administrators.
  std::vector<unsigned char> owner = token_info(TokenOwner);
  ASSERT_FALSE(owner.empty());
  const char* const failed = "SetTokenInformation() failed: 1";
  EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner, user_sid) ||
              logged(failed, from) >= 1);
  PSID users =
      make_sid(SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS);
  std::vector<unsigned char> group = token_info(TokenPrimaryGroup);
  ASSERT_FALSE(group.empty());
  PSID primary = reinterpret_cast<TOKEN_PRIMARY_GROUP*>(group.data())->PrimaryGroup;
  // Exactly one of the two messages has to appear: the group step ran and settled on one group.
  ASSERT_EQ(logged("Changing gid to Users", from) + logged("Changing gid to Administrators", from),
            1);
  if (logged("Changing gid to Users", from)) {
    // Two failures mean that the owner call and the group call both failed; in that case the group
    // may be another one.
    EXPECT_TRUE(EqualSid(primary, users) || logged(failed, from) == 2);
  }
  FreeSid(users);
  FreeSid(everyone);
  FreeSid(admins);
}
} // namespace
