// The choices of a run that both front ends make alike and that need no
// window: checks of the installation root, the proxy option, the source
// and the log names of the source and the connection type.
#pragma once

#include <string>

// The root starts with a drive letter, ":" and "\" or "/".
bool root_is_absolute(const std::string& root);
// No "\" or "/" of the root is followed by anything but "\" or "/" (C:\, C:/).
bool root_is_drive_top(const std::string& root);

// Option "proxy" as host:port, split at its last ":", which must be neither
// the first nor the last character. False (nothing changed) otherwise. A port
// text that does not start with a number leaves `port` as it was.
bool parse_proxy_option(const std::string& value, std::string& host, int& port);

// The source the source page shows: the options win over the saved choice.
int initial_source(bool download_option, bool local_install_option, bool network_install_option,
                   int saved_source);
// "download", "network install" or "from cwd".
const char* source_log_name(int source);
// "IE5", "Direct" or "Proxy" (the "net: " log line).
const char* connection_log_name(int type);
