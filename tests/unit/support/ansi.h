// Converts UTF-8 test texts to the ANSI code page the program works in.
#pragma once

#include <windows.h>

#include <string>

inline std::string to_codepage(const std::string& utf8, UINT codepage) {
  int wide_length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(wide_length, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], wide_length);
  int length =
      WideCharToMultiByte(codepage, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  std::string out(length, '\0');
  WideCharToMultiByte(codepage, 0, wide.data(), wide_length, &out[0], length, nullptr, nullptr);
  return out;
}

// UTF-8 -> Windows-1251 (the code page the tests run in).
inline std::string ansi(const std::string& utf8) {
  return to_codepage(utf8, 1251);
}
