// Mount table in the registry and translation of POSIX paths.
#include "streams/mount.h"

#include <windows.h>

#include <vector>

#include "startup/log.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "startup/text.h"

// Zero, neither enum value, until the first root entry is set.
int root_text = 0;
int root_scope = 0;
std::string mount_key_product = "Kartova";

namespace {

// An empty posix marks a free entry, so an entry in use needs a non-empty one.
struct mnt {
  std::string native;
  std::string posix;
  bool text_mode = false;
};

mnt mount_table[MAX_MOUNTS];
mnt* root_here = nullptr;
bool root_made_up = false; // the default root: the registry names none
// Not reset by load_mounts, so the message appears once per run however often the table is
// reloaded.
bool overflow_logged = false;

const DWORD FLAG_BINARY = 0x02;
const DWORD FLAG_SYSTEM = 0x08;
const DWORD FRXDRIVE_DEFAULT_FLAGS = 0x20;

// Owns one open registry key.
class RegKey {
public:
  // One object is meant for one successful create or open_read: a second would overwrite the
  // handle without closing the first.
  RegKey() = default;
  ~RegKey() {
    if (key)
      RegCloseKey(key);
  }
  // A copy would close the same handle twice.
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens the key when it exists and creates it otherwise, along with missing parents. It asks for
  // full access, so a key the user may only read gives an error.
  LONG create(HKEY parent, const std::string& path) {
    DWORD disposition;
    return RegCreateKeyExA(parent, path.c_str(), 0, const_cast<char*>("Ferrix"),
                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition);
  }
  LONG open_read(HKEY parent, const std::string& path) {
    return RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key);
  }
  HKEY get() const { return key; }

  // Reads a string value of any length; false when missing or not text.
  bool read_string(const char* name, std::string& value) const {
    DWORD type, size = 0;
    // The first query has no buffer and only yields the type and the size in bytes.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      return false;
    // Registry strings may be stored without a terminator; the extra zero byte guarantees one for
    // the assignment below, which stops at the first zero.
    std::vector<char> buffer(size + 1, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS)
      return false;
    value = buffer.data();
    return true;
  }
  LONG read_dword(const char* name, DWORD& value) const {
    DWORD type, size = sizeof value;
    return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  }
  void write_string(const char* name, const std::string& value) const {
    // The stored size of a REG_SZ value includes the terminating zero.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  }
  void write_dword(const char* name, DWORD value) const {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }

private:
  HKEY key = nullptr;
};

std::string mount_key_path(const std::string& posix) {
  return mounts_key_path() + "\\" + posix;
}

// Counts up to the first free entry, which makes the result also the index where the next mount
// goes.
int used_entries() {
  int count = 0;
  while (count < MAX_MOUNTS && !mount_table[count].posix.empty())
    ++count;
  return count;
}

bool already_mounted(const std::string& posix, int used) {
  for (int i = 0; i < used; ++i)
    if (caseequal(mount_table[i].posix, posix))
      return true;
  return false;
}

// Keeps the root pointer and the two public root variables in step; both a root from the registry
// and the default one pass through here.
void set_root_entry(mnt& entry, bool text_mode, int scope) {
  root_here = &entry;
  root_text = text_mode ? ROOT_TEXT : ROOT_BINARY;
  root_scope = scope;
}

// Reads the mounts of one registry root; false when its key cannot be had.
bool read_mounts(HKEY root, int scope) {
  RegKey mounts;
  if (mounts.create(root, mounts_key_path()) != ERROR_SUCCESS)
    return false;
  for (DWORD index = 0;; ++index) {
    char name[260];
    // RegEnumKeyExA replaces the buffer size with the name's length, so it must be set again for
    // each key.
    DWORD name_len = sizeof name;
    if (RegEnumKeyExA(mounts.get(), index, name, &name_len, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    int used = used_entries();
    // The first entry read wins. Since load_mounts reads the user's mounts first, they hide
    // system-wide ones at the same POSIX path, whatever the case of the letters.
    if (already_mounted(name, used))
      continue;
    // The last free entry is kept for the root, so the default root fits.
    bool is_root = std::string(name) == "/";
    // With 255 entries, an ordinary mount is refused once 254 are in use, while "/" may still take
    // index 254.
    if (used >= MAX_MOUNTS || (!is_root && used >= MAX_MOUNTS - 1)) {
      if (!overflow_logged)
        log(LOG_NORMAL) << "Too many mounts in the registry; ignoring " << name
                        << " and any further ones" << end_entry;
      overflow_logged = true;
      continue;
    }
    RegKey mount;
    if (mount.open_read(mounts.get(), name) != ERROR_SUCCESS)
      continue;
    std::string native;
    DWORD flags = 0;
    // The table is written only after the native path is known, so a skipped key leaves no
    // half-filled entry and its index goes to the next mount.
    if (!mount.read_string("native", native) || native.empty())
      continue;
    // Missing flags count as 0, which has no binary bit and so means text mode.
    if (mount.read_dword("flags", flags) != ERROR_SUCCESS)
      flags = 0;
    mnt& entry = mount_table[used];
    entry.native = native;
    entry.posix = name;
    entry.text_mode = !(flags & FLAG_BINARY);
    if (is_root)
      set_root_entry(entry, entry.text_mode, scope);
  }
  return true;
}

// Looks for the built-in Administrators group, S-1-5-32-544, among the groups of the process
// token. Any failing call gives false.
bool is_administrator() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return false;
  // TOKEN_GROUPS holds pointers, so the raw buffer must be aligned for them.
  alignas(8) char buffer[1024];
  DWORD size = 0;
  bool found = false;
  SID_IDENTIFIER_AUTHORITY nt_authority = {SECURITY_NT_AUTHORITY};
  PSID admins = nullptr;
  if (GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &size) &&
      AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                               DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins)) {
    const TOKEN_GROUPS* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
    for (DWORD i = 0; i < groups->GroupCount && !found; ++i)
      found = EqualSid(groups->Groups[i].Sid, admins);
    FreeSid(admins);
  }
  CloseHandle(token);
  return found;
}

void add_default_root() {
  char windows_dir[MAX_PATH] = "";
  GetWindowsDirectoryA(windows_dir, sizeof windows_dir);
  mnt& entry = mount_table[used_entries()];
  entry.posix = "/";
  entry.native = std::string(windows_dir).substr(0, 2) + "\\Kartova";
  entry.text_mode = false;
  bool all_users = !is_nt_family() || safe_mode || is_administrator();
  set_root_entry(entry, false, all_users ? ROOT_ALL_USERS : ROOT_JUST_ME);
  root_made_up = true;
}

// Writes "frxdrive flags" back when its binary bit disagrees with text_mode.
void adjust_frxdrive_flags(const RegKey& key, DWORD flags, bool text_mode) {
  // A clear binary bit means text mode, so equality means the stored value already agrees and no
  // write is needed.
  if (!(flags & FLAG_BINARY) == text_mode)
    return;
  key.write_dword("frxdrive flags", text_mode ? flags & ~FLAG_BINARY : flags | FLAG_BINARY);
}

// The default 0x20 has no binary bit: text mode leaves it as written, and binary mode changes it
// to 0x22.
void write_frxdrive_defaults(const RegKey& key, bool text_mode) {
  key.write_string("frxdrive prefix", "/frxdrive");
  key.write_dword("frxdrive flags", FRXDRIVE_DEFAULT_FLAGS);
  adjust_frxdrive_flags(key, FRXDRIVE_DEFAULT_FLAGS, text_mode);
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Compares whole path components without regard to case: "/usr" covers "/usr" and "/usr/bin" but
// not "/usrlocal". One trailing separator of the mount point is ignored.
bool mount_covers(const std::string& mount_point, const std::string& path) {
  size_t n = mount_point.size();
  if (n > 0 && is_separator(mount_point[n - 1]))
    --n;
  // Only the root "/" (or an empty mount point) gets here. It covers "/x" but not "//x", which
  // begins like a network path, nor a relative "x".
  if (n == 0)
    return path.size() >= 1 && is_separator(path[0]) && !(path.size() > 1 && is_separator(path[1]));
  if (path.size() < n || casecompare(mount_point, path, n) != 0)
    return false;
  // A mount point ending in ':' needs no separator after it, so "c:" also covers "c:x".
  return path.size() == n || is_separator(path[n]) || mount_point[n - 1] == ':';
}

} // namespace

std::string mounts_key_path() {
  return "Software\\Tavisk\\" + mount_key_product + "\\mounts v2";
}

void load_mounts() {
  for (int i = 0; i < MAX_MOUNTS && !mount_table[i].posix.empty(); ++i)
    mount_table[i] = mnt();
  root_here = nullptr;
  root_made_up = false;
  if (read_mounts(HKEY_CURRENT_USER, ROOT_JUST_ME))
    read_mounts(HKEY_LOCAL_MACHINE, ROOT_ALL_USERS);
  if (!root_here)
    add_default_root();
}

// Removes the mount from both registry roots and ignores failures, such as a key that does not
// exist. The table in memory stays as it is until load_mounts runs.
void delete_mount(const std::string& posix) {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, mount_key_path(posix).c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, mount_key_path(posix).c_str());
}

void add_mount(const std::string& posix, const std::string& native, bool text_mode,
               bool system_wide) {
  // Clears both scopes first; otherwise an old user mount would go on hiding a new system-wide
  // one.
  delete_mount(posix);
  {
    RegKey key;
    LONG result =
        key.create(system_wide ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, mount_key_path(posix));
    if (result != ERROR_SUCCESS)
      fatal_system_error("mount", result);
    key.write_string("native", native);
    // A system-wide binary mount gets 0x0A, a user's text mount 0.
    key.write_dword("flags", (text_mode ? 0 : FLAG_BINARY) | (system_wide ? FLAG_SYSTEM : 0));
  }
  load_mounts();
}

// Existing values only have their binary bit corrected. Defaults are created under the user's key
// only when the system key did not take the setting, so a failed system-wide attempt falls back to
// the user.
void set_frxdrive_flags(bool text_mode, bool system_wide) {
  bool system_handled = false;
  if (system_wide) {
    RegKey key;
    if (key.create(HKEY_LOCAL_MACHINE, mounts_key_path()) == ERROR_SUCCESS) {
      DWORD flags;
      LONG result = key.read_dword("frxdrive flags", flags);
      if (result == ERROR_FILE_NOT_FOUND) {
        write_frxdrive_defaults(key, text_mode);
        system_handled = true;
      } else if (result == ERROR_SUCCESS) {
        adjust_frxdrive_flags(key, flags, text_mode);
        system_handled = true;
      }
    }
  }
  RegKey key;
  if (key.create(HKEY_CURRENT_USER, mounts_key_path()) != ERROR_SUCCESS)
    fatal_system_error("set_frxdrive_flags");
  DWORD flags;
  LONG result = key.read_dword("frxdrive flags", flags);
  if (result == ERROR_FILE_NOT_FOUND && !system_handled)
    write_frxdrive_defaults(key, text_mode);
  else if (result == ERROR_SUCCESS)
    adjust_frxdrive_flags(key, flags, text_mode);
}

std::string get_root_dir() {
  return root_here ? root_here->native : std::string();
}

void set_root_dir(const std::string& native) {
  if (!root_here)
    load_mounts();
  root_here->native = native;
  root_made_up = false;
}

bool root_is_chosen() {
  return root_here && !root_made_up;
}

int mount_count() {
  return used_entries();
}

// The longest covering mount point wins, wherever it stands in the table. With "/" on
// "C:\Kartova", "/etc/setup" becomes "C:\Kartova/etc/setup".
std::string to_native_path(const std::string& posix) {
  const mnt* best = nullptr;
  for (int i = 0; i < MAX_MOUNTS && !mount_table[i].posix.empty(); ++i) {
    const mnt& entry = mount_table[i];
    if (best && entry.posix.size() <= best->posix.size())
      continue;
    if (mount_covers(entry.posix, posix))
      best = &entry;
  }
  if (!best)
    return std::string();
  // A mount point written with a trailing separator also covers the path
  // without it, which is shorter than the mount point.
  if (posix.size() <= best->posix.size())
    return best->native;
  return best->native + "/" + posix.substr(best->posix.size());
}

// Adds a missing leading '/' and reduces each run of '/' to one. An empty path becomes "/", a
// trailing '/' stays, and backslashes are not touched.
std::string normalise_frx_path(const std::string& path) {
  std::string full = (path.empty() || path[0] != '/') ? "/" + path : path;
  std::string result;
  for (char c : full)
    if (!(c == '/' && !result.empty() && result.back() == '/'))
      result.push_back(c);
  return result;
}
