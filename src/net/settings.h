// The persisted settings of the local package directory, the connection and
// the source choice, each a small text file in the root's /etc/setup (or the
// working directory).
#pragma once

#include "startup/user_settings.h"

// "last-cache": local_dir. Saving also moves the log files next to it (or
// into the root's /var/log).
class LocalDirSetting : public UserSetting {
public:
  void load() override;
  void save() override;

private:
  bool loaded_ = false;
};

// "last-connection": connection_type, proxy_host, proxy_port.
class ConnectionSetting : public UserSetting {
public:
  void load() override;
  void save() override;

private:
  bool loaded_ = false;
};

// "last-action": source.
class SourceSetting : public UserSetting {
public:
  void load() override;
  void save() override;

private:
  bool loaded_ = false;
};

// The program's settings, in registration order.
extern LocalDirSetting local_dir_setting;
extern ConnectionSetting connection_setting;
extern SourceSetting source_setting;
