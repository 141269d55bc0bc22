// Where the persisted settings live: each is a small text file in the root's
// /etc/setup, or in the working directory while no root is known.
#pragma once

#include <string>

class io_stream;

// The setting file `name` for reading; `where`, when given, receives the
// native path of the file opened (or tried last). Null when there is none.
io_stream* open_setting_for_read(const std::string& name, std::string* where = nullptr);
// The setting file `name` for writing (the root's when its /etc/setup can
// take it, else the working directory's); null when neither can.
io_stream* open_setting_for_write(const std::string& name);
