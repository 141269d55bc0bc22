#include "net/connection.h"

int connection_type = 0; // nothing chosen yet
std::string proxy_host;
int proxy_port = 0;
