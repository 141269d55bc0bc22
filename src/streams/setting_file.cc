#include "streams/setting_file.h"

#include <direct.h>

#include <string>

#include "startup/options.h"
#include "startup/state.h"
#include "streams/io_stream.h"
#include "streams/mount.h"

namespace {

const std::string root_settings_dir = "frxfile:///etc/setup/";

// The settings belong to a root that someone chose: in this run, or an
// earlier one as the registry says. The default root that the mount table
// makes up when the registry names none is no choice: settings are neither
// read from it nor written into it.
bool root_is_known() {
  if (get_root_dir().empty())
    load_mounts();
  return root_is_chosen();
}

std::string in_working_directory(const std::string& name) {
  char buffer[1000];
  return _getcwd(buffer, sizeof buffer) ? std::string(buffer) + "\\" + name : name;
}

} // namespace

io_stream* open_setting_for_read(const std::string& name, std::string* where) {
  if (root_is_known()) {
    io_stream* stream = io_stream::open(root_settings_dir + name, "rt");
    if (stream) {
      if (where)
        *where = to_native_path("/etc/setup/" + name);
      return stream;
    }
  }
  if (where)
    *where = in_working_directory(name);
  return io_stream::open("file://" + name, "rt");
}

io_stream* open_setting_for_write(const std::string& name) {
  if (DryRunOption)
    return nullptr; // a dry run changes nothing
  if (!local_dir.empty())
    io_stream::make_path(PATH_TO_DIR, "file://" + local_dir);
  // Without a known root whose /etc/setup exists the working directory
  // keeps the setting: no root is created for it.
  if (root_is_known()) {
    io_stream* stream = io_stream::open(root_settings_dir + name, "wb");
    if (stream) {
      io_stream::remove("file://" + name);
      return stream;
    }
  }
  return io_stream::open("file://" + name, "wb");
}
