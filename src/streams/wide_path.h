// Native paths for the wide (W) file calls. The ANSI calls refuse any path
// of MAX_PATH characters or more, "\\?\" form or not (they convert through a
// buffer of that size), so everything that may meet a deep path in the root
// or the cache goes through these.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

// The path in UTF-16 (from the ANSI code page): as it is while it is short,
// the "\\?\" form ("\\?\UNC\" for a share) once it is long: absolute, with
// backslashes and without "." and ".." parts, which that form does not
// resolve.
std::wstring wide_path(const std::string& native);
// UTF-16 text in the ANSI code page.
std::string narrow_text(const wchar_t* text);

// Whether `native` is beyond what the plain (ANSI) calls take.
bool is_long_path(const std::string& native);

DWORD native_attributes(const std::string& native);
bool native_attribute_data(const std::string& native, WIN32_FILE_ATTRIBUTE_DATA& data);
bool set_native_attributes(const std::string& native, DWORD attributes);
bool delete_native_file(const std::string& native);
bool remove_native_directory(const std::string& native);
bool create_native_directory(const std::string& native);
bool move_native(const std::string& from, const std::string& to, DWORD flags = 0);
HANDLE create_native_file(const std::string& native, DWORD access, DWORD share, DWORD disposition,
                          DWORD flags);
// fopen of the path; errno is set on failure.
FILE* open_native_file(const std::string& native, const char* mode);
// The absolute form (for a long path the "\\?\" one); empty on failure.
std::string full_native_path(const std::string& native);
bool native_exists(const std::string& native);
bool is_native_directory(const std::string& native);
// The first entry of a listing, in the ANSI record the visitors know.
HANDLE find_first_native(const std::string& pattern, WIN32_FIND_DATAA& entry);
bool find_next_native(HANDLE find, WIN32_FIND_DATAA& entry);
