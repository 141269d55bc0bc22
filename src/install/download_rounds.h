// How the download step orders its fetches: which archives may be fetched
// at once. No Win32 here (the header is part of the host build).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The file a relative cache path names, as Windows resolves it: '\' and '/'
// alike, repeated separators and "." parts dropped, the dots and spaces at
// the end of a part dropped, letters in one case (those of code page 1251).
// Where the key drops more than Windows does (the blanks at the end of a
// directory's name) it only keeps two fetches apart that could have run
// together.
std::string cache_file_key(const std::string& path);

// Jobs in rounds that may run at once: job i (of keys[i]) goes into round n
// when n jobs before it have its key, so that no two of a round share one.
// Each round lists its jobs in their order.
std::vector<std::vector<size_t>> rounds_by_key(const std::vector<std::string>& keys);
