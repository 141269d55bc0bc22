// Start-up adjustment of the process token on the NT family: the defaults
// that every object the installer creates afterwards receives.
#pragma once

#include <windows.h>

class NTSecurity {
public:
  NTSecurity() = default;
  ~NTSecurity(); // closes the token and frees the identifiers
  NTSecurity(const NTSecurity&) = delete;
  NTSecurity& operator=(const NTSecurity&) = delete;

  // Default access list (Everyone read and execute; the user and the
  // Administrators full access), the user as default owner and Users (else
  // Administrators) as primary group. Does nothing in safe mode; every step
  // stops at its first failure, which is logged.
  void set_default_security();

private:
  bool make_sids();
  bool open_token();
  bool read_user();
  bool set_default_dacl();
  void set_owner();
  void set_primary_group();
  void fail(const char* call);

  PSID everyone_sid_ = nullptr;
  PSID administrators_sid_ = nullptr;
  PSID users_sid_ = nullptr;
  HANDLE token_ = nullptr;
  bool failed_ = false;
  // The token's user record.
  alignas(void*) unsigned char user_buffer_[44] = {};
  DWORD size_ = 0;
};
