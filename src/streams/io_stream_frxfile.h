// Streams on files inside the installation root ("frxfile://" URLs): POSIX
// paths translated through the mount table, then handled as native files.
#pragma once

#include "streams/io_stream_file.h"

class io_stream_frxfile : public io_stream_file {
public:
  io_stream_frxfile(const std::string& posix_path, const std::string& mode);
};
