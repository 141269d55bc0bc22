// The settings of the local directory, the connection and the source, and
// the order in which every setting is loaded and saved.
#include "net/settings.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "net/connection.h"
#include "net/site.h"
#include "startup/log.h"
#include "startup/options.h"
#include "startup/state.h"
#include "startup/text.h"
#include "streams/io_stream.h"
#include "streams/mount.h"
#include "streams/setting_file.h"

// Defined in registration order: it is the order of load_all and save_all.
LocalDirSetting local_dir_setting;
ConnectionSetting connection_setting;
SiteSetting site_setting; // "last-mirror", net/site.cc
SourceSetting source_setting;
AddedSitesSetting added_sites_setting; // "last-added-sites", net/site.cc

namespace {

// Reads the next line (without its end) into `line`; false at the end.
bool read_line(io_stream& stream, std::string& line) {
  char buffer[1000];
  if (!stream.gets(buffer, sizeof buffer))
    return false;
  line = buffer;
  return true;
}

void write_text(io_stream& stream, const std::string& text) {
  stream.write(text.data(), text.size());
}

} // namespace

void LocalDirSetting::load() {
  if (loaded_)
    return;
  loaded_ = true;
  std::unique_ptr<io_stream> stream(open_setting_for_read("last-cache"));
  std::string line;
  if (stream && read_line(*stream, line))
    local_dir = line;
  std::string option = LocalPackageDirOption.value();
  if (!option.empty())
    local_dir = option;
}

void LocalDirSetting::save() {
  {
    std::unique_ptr<io_stream> stream(open_setting_for_write("last-cache"));
    if (stream)
      write_text(*stream, local_dir);
  }
  // Files that stay where they are keep what they hold.
  // A dry run leaves the root as it was: its logs stay in the package directory.
  std::string dir = source != SOURCE_DOWNLOAD && !get_root_dir().empty() && !DryRunOption
                        ? to_native_path("/var/log")
                        : local_dir;
  LogSingleton::get_instance().replace_files(
      {{LOG_DETAIL, dir + "/setup.log.full", false}, {0, dir + "/setup.log", true}});
}

void ConnectionSetting::load() {
  if (loaded_)
    return;
  loaded_ = true;
  std::unique_ptr<io_stream> stream(open_setting_for_read("last-connection"));
  std::string line;
  if (!stream || !read_line(*stream, line))
    return;
  if (caseequal(line, "Direct"))
    connection_type = CONNECTION_DIRECT;
  else if (caseequal(line, "Proxy"))
    connection_type = CONNECTION_PROXY;
  else
    connection_type = CONNECTION_IE5;
  if (read_line(*stream, line))
    proxy_host = line;
  if (read_line(*stream, line))
    proxy_port = atoi(line.c_str());
}

void ConnectionSetting::save() {
  std::unique_ptr<io_stream> stream(open_setting_for_write("last-connection"));
  if (!stream)
    return;
  switch (connection_type) {
  case CONNECTION_IE5:
    write_text(*stream, "IE\n");
    break;
  case CONNECTION_DIRECT:
    write_text(*stream, "Direct\n");
    break;
  case CONNECTION_PROXY:
    write_text(*stream, "Proxy\n" + proxy_host + "\n" + std::to_string(proxy_port) + "\n");
    break;
  }
}

void SourceSetting::load() {
  if (loaded_)
    return;
  loaded_ = true;
  std::string where;
  std::unique_ptr<io_stream> stream(open_setting_for_read("last-action", &where));
  std::string line;
  if (!stream || !read_line(*stream, line))
    return;
  // The source page takes it unless an option chooses the source.
  const char* option = DownloadOption         ? "-D"
                       : LocalInstallOption   ? "-L"
                       : NetworkInstallOption ? "--network-install"
                                              : nullptr;
  if (option)
    log(LOG_NORMAL) << "Saved action \"" << line << "\" in " << where << " not taken: option "
                    << option << " chooses the source" << end_entry;
  else
    log(LOG_NORMAL) << "Saved action \"" << line << "\" taken from " << where << end_entry;
  if (caseequal(line, "Download"))
    source = SOURCE_DOWNLOAD;
  else if (caseequal(line, "Install"))
    source = SOURCE_LOCALDIR;
  else
    source = SOURCE_NETINST;
}

void SourceSetting::save() {
  std::unique_ptr<io_stream> stream(open_setting_for_write("last-action"));
  if (!stream)
    return;
  switch (source) {
  case SOURCE_DOWNLOAD:
    write_text(*stream, "Download\n");
    break;
  case SOURCE_NETINST:
    write_text(*stream, "Download,Install\n");
    break;
  case SOURCE_LOCALDIR:
    write_text(*stream, "Install\n");
    break;
  }
}
