// Test fixtures for code that touches real files and the real registry:
// a private temporary directory, a private mounts key, file helpers and a
// look into the log.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "startup/log.h"
#include "streams/mount.h"
#include "support/unique_name.h"

namespace fixtures {

// The "\\?\" form of an absolute native path (ASCII), which the wide calls
// take beyond MAX_PATH: backslashes only.
inline std::wstring long_form(const std::string& path) {
  std::wstring wide(path.begin(), path.end());
  for (wchar_t& c : wide)
    if (c == L'/')
      c = L'\\';
  return L"\\\\?\\" + wide;
}

inline void remove_wide_tree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name != L"." && name != L"..")
        remove_wide_tree(path + L"\\" + name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

// Deletes a file or a whole tree (an absolute path), whatever its attributes
// and however deep.
inline void remove_tree(const std::string& path) {
  remove_wide_tree(long_form(path));
}

// A fresh directory under the system's temporary directory, removed at the
// end. Its name is used once (a death-test child makes one of its own).
class TempDir {
public:
  TempDir() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    path_ = std::string(temp) + test_names::unique_name("kartova");
    // Never work in a directory that holds something already.
    if (!CreateDirectoryA(path_.c_str(), nullptr))
      throw std::runtime_error("cannot make the fresh directory " + path_);
  }
  ~TempDir() { remove_tree(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
  std::string path_;
};

inline void delete_key_tree(HKEY root, const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return;
  char name[260];
  for (;;) {
    DWORD len = sizeof name;
    if (RegEnumKeyExA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    delete_key_tree(key, name);
  }
  RegCloseKey(key);
  RegDeleteKeyA(root, path.c_str());
}

inline bool key_exists(HKEY root, const std::string& path) {
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Points the mount table at a mounts key of its own (under HKCU and HKLM),
// used once, and deletes that key at the end.
class PrivateMounts {
public:
  PrivateMounts() {
    std::string product = test_names::unique_name("KartovaTest");
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
      if (key_exists(root, "Software\\Tavisk\\" + product))
        throw std::runtime_error("the mount key " + product + " exists already");
    saved_ = mount_key_product;
    mount_key_product = product;
  }
  ~PrivateMounts() {
    delete_key_tree(HKEY_CURRENT_USER, "Software\\Tavisk\\" + mount_key_product);
    delete_key_tree(HKEY_LOCAL_MACHINE, "Software\\Tavisk\\" + mount_key_product);
    mount_key_product = saved_;
  }
  PrivateMounts(const PrivateMounts&) = delete;
  PrivateMounts& operator=(const PrivateMounts&) = delete;

private:
  std::string saved_;
};

// Writes one mount straight into the registry (as another program would).
inline void write_mount(HKEY root, const std::string& posix, const std::string& native,
                        DWORD flags) {
  HKEY key;
  std::string path = mounts_key_path() + "\\" + posix;
  ASSERT_EQ(
      RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  RegSetValueExA(key, "native", 0, REG_SZ, reinterpret_cast<const BYTE*>(native.c_str()),
                 static_cast<DWORD>(native.size() + 1));
  RegSetValueExA(key, "flags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof flags);
  RegCloseKey(key);
}

// Reads a DWORD value; -1 when missing.
inline long long read_dword(HKEY root, const std::string& path, const char* name) {
  DWORD value, size = sizeof value, type;
  HKEY key;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return -1;
  LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? static_cast<long long>(value) : -1;
}

inline bool file_exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool dir_exists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Attributes as Windows keeps them (Wine also reports "archive" on every file).
inline DWORD attributes_of(const std::string& path) {
  return GetFileAttributesA(path.c_str()) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE);
}

inline void write_file(const std::string& path, const std::string& content) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  fwrite(content.data(), 1, content.size(), file);
  fclose(file);
}

// A new file of `size` bytes that takes no real space (its end is set, nothing written).
inline bool write_sparse_file(const std::string& path, unsigned long long size) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  LONG high = static_cast<LONG>(size >> 32);
  SetFilePointer(handle, static_cast<LONG>(size & 0xFFFFFFFFu), &high, FILE_BEGIN);
  bool ok = SetEndOfFile(handle);
  CloseHandle(handle);
  return ok;
}

inline std::string read_file(const std::string& path) {
  std::string content;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file)
    return "<missing>";
  char buffer[4096];
  size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, file)) > 0)
    content.append(buffer, count);
  fclose(file);
  return content;
}

// Texts of the log entries closed since construction.
class LogWatch {
public:
  LogWatch() : start_(entries().size()) {}
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (size_t i = start_; i < entries().size(); ++i)
      result.push_back(entries()[i].text);
    return result;
  }
  int count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : texts())
      n += line == text;
    return n;
  }
  int count_containing(const std::string& part) const {
    int n = 0;
    for (const std::string& line : texts())
      n += line.find(part) != std::string::npos;
    return n;
  }

private:
  static const std::vector<LogEntry>& entries() {
    return dynamic_cast<LogFile&>(LogSingleton::get_instance()).entries();
  }
  size_t start_;
};

} // namespace fixtures
