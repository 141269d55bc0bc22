// Parts of the relative paths that come from catalogues and archives, as
// Windows reads them.
#pragma once

#include <string>
#include <vector>

// The parts of a path between its '/' and '\' separators (empty parts kept).
std::vector<std::string> split_path(const std::string& path);

// Whether Windows takes a path part for a device rather than a file: CON,
// PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9 and LPT1-LPT9 (also with the
// superscript digits 1, 2 and 3, in Latin-1 or UTF-8 bytes), in any case,
// alone or before an extension or a ':', with blanks before the extension
// and trailing dots or blanks. Such a part cannot be created as a file or
// directory, and opening it reaches the device.
bool is_device_name(const std::string& part);

// The first part of `path` that is a device name, or the empty string.
std::string device_part(const std::string& path);
