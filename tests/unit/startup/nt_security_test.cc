#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "startup/log.h"
#include "startup/nt_security.h"
#include "startup/state.h"

namespace {
const LogFile& test_log() {
  return dynamic_cast<const LogFile&>(LogSingleton::get_instance());
}

HANDLE query_token() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  return token;
}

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

PSID make_sid(SID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD a, DWORD b = 0) {
  PSID sid = nullptr;
  AllocateAndInitializeSid(&authority, count, a, b, 0, 0, 0, 0, 0, 0, &sid);
  return sid;
}

// Access mask the default access list grants `sid`, or -1 without an entry.
long long granted(const std::vector<unsigned char>& dacl_info, PSID sid) {
  PACL acl = reinterpret_cast<const TOKEN_DEFAULT_DACL*>(dacl_info.data())->DefaultDacl;
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (GetAce(acl, i, reinterpret_cast<void**>(&ace)) &&
        ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        EqualSid(reinterpret_cast<PSID>(&ace->SidStart), sid))
      return ace->Mask;
  }
  return -1;
}

bool logged(const std::string& text) {
  for (const LogEntry& entry : test_log().entries())
    if (entry.text.size() >= text.size() &&
        entry.text.compare(entry.text.size() - text.size(), text.size(), text) == 0)
      return true;
  return false;
}

TEST(NTSecurity, SafeModeLeavesTheTokenAlone) {
  std::vector<unsigned char> before = token_info(TokenDefaultDacl);
  size_t entries = test_log().entries().size();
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
  {
    NTSecurity security;
    security.set_default_security();
  }
  std::vector<unsigned char> dacl = token_info(TokenDefaultDacl);
  ASSERT_FALSE(dacl.empty());
  std::vector<unsigned char> user = token_info(TokenUser);
  ASSERT_FALSE(user.empty());
  PSID user_sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  PSID everyone = make_sid(SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID);
  PSID admins =
      make_sid(SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
  EXPECT_EQ(granted(dacl, everyone), GENERIC_READ | GENERIC_EXECUTE);
  EXPECT_EQ(granted(dacl, user_sid), GENERIC_ALL);
  EXPECT_EQ(granted(dacl, admins), GENERIC_ALL);
  FreeSid(everyone);
  FreeSid(admins);

  // The owner step ran, and the group step chose one of the two groups
  // (Users first) when the token holds either.
  std::vector<unsigned char> owner = token_info(TokenOwner);
  ASSERT_FALSE(owner.empty());
  EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner, user_sid));
  EXPECT_TRUE(logged("Changing gid to Users") || logged("Changing gid to Administrators"));
}
} // namespace
