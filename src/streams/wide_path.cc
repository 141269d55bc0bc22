#include "streams/wide_path.h"

#include <cstring>
#include <vector>

namespace {

// CreateDirectoryW's limit, the lowest of the plain form's.
const size_t plain_limit = MAX_PATH - 12;
const size_t wide_limit = 32768;

std::wstring widened(const std::string& text) {
  if (text.empty())
    return std::wstring();
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &wide[0], length);
  return wide;
}

bool starts_with(const std::wstring& text, const wchar_t* start) {
  return text.compare(0, wcslen(start), start) == 0;
}

std::wstring long_form(const std::wstring& path) {
  if (starts_with(path, L"\\\\?\\")) {
    std::wstring backslashed = path;
    for (wchar_t& c : backslashed)
      if (c == L'/')
        c = L'\\';
    return backslashed;
  }
  std::vector<wchar_t> full(wide_limit);
  DWORD length = GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size())
    return path;
  std::wstring absolute(full.data(), length);
  if (starts_with(absolute, L"\\\\.\\") || starts_with(absolute, L"\\\\?\\"))
    return absolute;
  if (starts_with(absolute, L"\\\\"))
    return L"\\\\?\\UNC\\" + absolute.substr(2);
  return L"\\\\?\\" + absolute;
}

// A name in the ANSI code page without best fit: what the code page lacks
// becomes its default character ('?', which no file name holds), so that a
// fullwidth "foo" is not taken for the other file "foo". (A UTF-8 code page
// lacks nothing and takes no such flag.)
void ansi_name(const wchar_t* wide, char* name, int size) {
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, name, size, nullptr, nullptr))
    return;
  if (GetLastError() == ERROR_INVALID_FLAGS &&
      WideCharToMultiByte(CP_ACP, 0, wide, -1, name, size, nullptr, nullptr))
    return;
  strcpy(name, "?"); // longer than the record holds: no name it could be opened by
}

void narrow_entry(const WIN32_FIND_DATAW& wide, WIN32_FIND_DATAA& entry) {
  entry.dwFileAttributes = wide.dwFileAttributes;
  entry.ftCreationTime = wide.ftCreationTime;
  entry.ftLastAccessTime = wide.ftLastAccessTime;
  entry.ftLastWriteTime = wide.ftLastWriteTime;
  entry.nFileSizeHigh = wide.nFileSizeHigh;
  entry.nFileSizeLow = wide.nFileSizeLow;
  entry.dwReserved0 = wide.dwReserved0;
  entry.dwReserved1 = wide.dwReserved1;
  ansi_name(wide.cFileName, entry.cFileName, sizeof entry.cFileName);
  ansi_name(wide.cAlternateFileName, entry.cAlternateFileName, sizeof entry.cAlternateFileName);
}

} // namespace

std::wstring wide_path(const std::string& native) {
  std::wstring wide = widened(native);
  return wide.size() < plain_limit ? wide : long_form(wide);
}

std::string narrow_text(const wchar_t* text) {
  int length = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1)
    return std::string();
  std::string narrow(size_t(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], length, nullptr, nullptr);
  narrow.resize(size_t(length - 1));
  return narrow;
}

bool is_long_path(const std::string& native) {
  // Bytes: never fewer than the characters.
  return native.size() >= plain_limit;
}

// Short paths keep the ANSI calls they always had (the only ones Windows 9x
// implements); long ones take the wide calls in the "\\?\" form.
DWORD native_attributes(const std::string& native) {
  if (native.empty())
    return INVALID_FILE_ATTRIBUTES;
  return is_long_path(native) ? GetFileAttributesW(wide_path(native).c_str())
                              : GetFileAttributesA(native.c_str());
}

bool native_attribute_data(const std::string& native, WIN32_FILE_ATTRIBUTE_DATA& data) {
  if (native.empty())
    return false;
  return is_long_path(native)
             ? GetFileAttributesExW(wide_path(native).c_str(), GetFileExInfoStandard, &data)
             : GetFileAttributesExA(native.c_str(), GetFileExInfoStandard, &data);
}

bool set_native_attributes(const std::string& native, DWORD attributes) {
  return is_long_path(native) ? SetFileAttributesW(wide_path(native).c_str(), attributes)
                              : SetFileAttributesA(native.c_str(), attributes);
}

bool delete_native_file(const std::string& native) {
  if (native.empty())
    return false;
  return is_long_path(native) ? DeleteFileW(wide_path(native).c_str())
                              : DeleteFileA(native.c_str());
}

bool remove_native_directory(const std::string& native) {
  if (native.empty())
    return false;
  return is_long_path(native) ? RemoveDirectoryW(wide_path(native).c_str())
                              : RemoveDirectoryA(native.c_str());
}

bool create_native_directory(const std::string& native) {
  return is_long_path(native) ? CreateDirectoryW(wide_path(native).c_str(), nullptr)
                              : CreateDirectoryA(native.c_str(), nullptr);
}

bool move_native(const std::string& from, const std::string& to, DWORD flags) {
  if (is_long_path(from) || is_long_path(to))
    return MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), flags);
  // Windows 9x has no MoveFileEx: a plain move is what flags 0 ask for.
  return flags ? MoveFileExA(from.c_str(), to.c_str(), flags) : MoveFileA(from.c_str(), to.c_str());
}

HANDLE create_native_file(const std::string& native, DWORD access, DWORD share, DWORD disposition,
                          DWORD flags) {
  if (is_long_path(native))
    return CreateFileW(wide_path(native).c_str(), access, share, nullptr, disposition, flags,
                       nullptr);
  return CreateFileA(native.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

FILE* open_native_file(const std::string& native, const char* mode) {
  if (is_long_path(native))
    return _wfopen(wide_path(native).c_str(), widened(mode).c_str());
  return fopen(native.c_str(), mode);
}

std::string full_native_path(const std::string& native) {
  if (is_long_path(native)) {
    std::vector<wchar_t> full(wide_limit);
    DWORD length =
        GetFullPathNameW(wide_path(native).c_str(), DWORD(full.size()), full.data(), nullptr);
    return length && length < full.size() ? narrow_text(full.data()) : std::string();
  }
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(native.c_str(), sizeof full, full, nullptr);
  return length && length < sizeof full ? std::string(full, length) : std::string();
}

bool native_exists(const std::string& native) {
  return native_attributes(native) != INVALID_FILE_ATTRIBUTES;
}

bool is_native_directory(const std::string& native) {
  DWORD attributes = native_attributes(native);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HANDLE find_first_native(const std::string& pattern, WIN32_FIND_DATAA& entry) {
  WIN32_FIND_DATAW wide;
  HANDLE find = FindFirstFileW(wide_path(pattern).c_str(), &wide);
  if (find != INVALID_HANDLE_VALUE)
    narrow_entry(wide, entry);
  return find;
}

bool find_next_native(HANDLE find, WIN32_FIND_DATAA& entry) {
  WIN32_FIND_DATAW wide;
  if (!FindNextFileW(find, &wide))
    return false;
  narrow_entry(wide, entry);
  return true;
}
