// Decisions of the wizard's pages that need no window: checks of the
// installation root, the proxy option, and where the wizard goes next.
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
// The progress page's task after the package choice: install from the local
// directory, else download.
int download_or_install_task(int source);

// What a page's activation answers the sheet (0 show, -1 skip, else a page
// id) for the answer of its on_unattended; -2 also ends unattended mode.
int unattended_activation_result(int answer, bool& unattended_mode);

// Where the progress page goes after the catalogue worker's answer.
int catalogue_done_page(long answer, bool express_mode, int source);
