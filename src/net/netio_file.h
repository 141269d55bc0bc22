// Fetcher for local files (any URL that is neither http:// nor ftp://).
#pragma once

#include <cstdio>

#include "net/netio.h"

class NetIO_File : public NetIO {
public:
  NetIO_File(const std::string& url, Questions& questions);
  ~NetIO_File() override;
  bool is_ready() override { return fd != nullptr; }
  int read_block(char* buffer, int length) override;

private:
  FILE* fd = nullptr;
};
