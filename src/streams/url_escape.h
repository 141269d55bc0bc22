// Turning a mirror URL into one path component of the package cache and back.
#pragma once

#include <string>

// Escapes control bytes, bytes from 127 up, '%', the reserved and the unsafe
// characters as "%xx" (two lowercase hex digits).
std::string url_escape(const std::string& text);
// Reverses url_escape ("%%" and "%00" both give '%').
std::string url_unescape(const std::string& text);
