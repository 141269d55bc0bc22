// Process-wide connection settings, chosen on the connection page (and its
// persisted setting) before any fetch, and read by the fetcher factory.
#pragma once

#include <string>

enum ConnectionType {
  CONNECTION_IE5 = 511,    // the system's Internet settings through WinINet
  CONNECTION_DIRECT = 512, // plain sockets
  CONNECTION_PROXY = 513,  // plain sockets through an HTTP proxy
};

extern int connection_type;    // a ConnectionType, 0 until chosen
extern std::string proxy_host; // empty when none was given
extern int proxy_port;
