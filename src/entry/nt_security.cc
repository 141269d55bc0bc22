#include "entry/nt_security.h"

#include <memory>

#include "startup/log.h"
#include "startup/state.h"

namespace {
// Read-control, query and adjust-default.
const DWORD token_access = READ_CONTROL | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT;

DWORD ace_size(PSID sid) {
  return sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
}
} // namespace

NTSecurity::~NTSecurity() {
  if (token_)
    CloseHandle(token_);
  for (PSID sid : {everyone_sid_, administrators_sid_, users_sid_})
    if (sid)
      FreeSid(sid);
}

void NTSecurity::fail(const char* call) {
  DWORD code = GetLastError();
  log(LOG_NORMAL) << call << "() failed: " << code << end_entry;
}

void NTSecurity::set_default_security() {
  if (safe_mode)
    return;
  // A failure while setting the access list ends the procedure; the owner
  // and group steps only stop themselves.
  failed_ = !make_sids() || !open_token() || !read_user() || !set_default_dacl();
  if (failed_)
    return;
  set_owner();
  set_primary_group();
}

bool NTSecurity::make_sids() {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                &everyone_sid_) ||
      !AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                0, 0, 0, 0, &administrators_sid_) ||
      !AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0,
                                0, 0, 0, 0, &users_sid_)) {
    fail("AllocateAndInitializeSid");
    return false;
  }
  return true;
}

bool NTSecurity::open_token() {
  if (!OpenProcessToken(GetCurrentProcess(), token_access, &token_)) {
    token_ = nullptr;
    fail("OpenProcessToken");
    return false;
  }
  return true;
}

bool NTSecurity::read_user() {
  if (!GetTokenInformation(token_, TokenUser, user_buffer_, sizeof user_buffer_, &size_)) {
    fail("GetTokenInformation");
    return false;
  }
  return true;
}

// Everyone may read and run what the installer creates; only the installing
// user and the Administrators may change it.
bool NTSecurity::set_default_dacl() {
  PSID user_sid = reinterpret_cast<TOKEN_USER*>(user_buffer_)->User.Sid;
  DWORD length =
      sizeof(ACL) + ace_size(everyone_sid_) + ace_size(user_sid) + ace_size(administrators_sid_);
  std::unique_ptr<DWORD[]> buffer(new DWORD[(length + sizeof(DWORD) - 1) / sizeof(DWORD)]);
  PACL acl = reinterpret_cast<PACL>(buffer.get());
  if (!InitializeAcl(acl, length, ACL_REVISION)) {
    fail("InitializeAcl");
    return false;
  }
  if (!AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ | GENERIC_EXECUTE, everyone_sid_) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user_sid) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, administrators_sid_)) {
    fail("AddAccessAllowedAce");
    return false;
  }
  TOKEN_DEFAULT_DACL dacl = {acl};
  if (!SetTokenInformation(token_, TokenDefaultDacl, &dacl, sizeof dacl)) {
    fail("SetTokenInformation");
    return false;
  }
  return true;
}

void NTSecurity::set_owner() {
  TOKEN_OWNER owner = {reinterpret_cast<TOKEN_USER*>(user_buffer_)->User.Sid};
  if (!SetTokenInformation(token_, TokenOwner, &owner, sizeof owner))
    fail("SetTokenInformation");
}

void NTSecurity::set_primary_group() {
  if (GetTokenInformation(token_, TokenGroups, nullptr, 0, &size_) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    fail("GetTokenInformation");
    return;
  }
  std::unique_ptr<DWORD[]> buffer(new DWORD[(size_ + sizeof(DWORD) - 1) / sizeof(DWORD)]);
  auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.get());
  if (!GetTokenInformation(token_, TokenGroups, groups, size_, &size_)) {
    fail("GetTokenInformation");
    return;
  }
  bool is_user = false, is_admin = false;
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    is_user = is_user || EqualSid(groups->Groups[i].Sid, users_sid_);
    is_admin = is_admin || EqualSid(groups->Groups[i].Sid, administrators_sid_);
  }
  PSID group = nullptr;
  if (is_user) {
    group = users_sid_;
    log(LOG_NORMAL) << "Changing gid to Users" << end_entry;
  } else if (is_admin) {
    group = administrators_sid_;
    log(LOG_NORMAL) << "Changing gid to Administrators" << end_entry;
  }
  if (!group)
    return;
  TOKEN_PRIMARY_GROUP primary = {group};
  if (!SetTokenInformation(token_, TokenPrimaryGroup, &primary, sizeof primary))
    fail("SetTokenInformation");
}
