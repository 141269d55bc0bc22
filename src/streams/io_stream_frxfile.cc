// Installation-root streams and the "frxfile://" provider.
#include "streams/io_stream_frxfile.h"

#include <cerrno>
#include <cstring>

#include "startup/log.h"
#include "streams/mount.h"
#include "streams/wide_path.h"

namespace {

// Loads the mount table when there is no root yet; false when still none.
bool have_root() {
  // Tried again on each call until a root is known, so one that appears later is picked up; the
  // second get_root_dir sees what load_mounts found.
  if (get_root_dir().empty())
    load_mounts();
  return !get_root_dir().empty();
}

// Normalises first, then maps to a native path. Callers check have_root() beforehand, so the mount
// table is loaded by then.
std::string native_of(const std::string& path) {
  return to_native_path(normalise_frx_path(path));
}

class FrxFileProvider : public IOStreamProvider {
public:
  FrxFileProvider() { io_stream::register_provider(*this, "frxfile://"); }

  int exists(const std::string& path) const override {
    if (!have_root())
      return 0;
    return native_exists(native_of(path));
  }

  int remove(const std::string& path) const override {
    if (path.empty() || !have_root())
      return 1;
    std::string native = native_of(path);
    // Moved here rather than in remove_native so that the warning shows the POSIX path.
    // remove_native then finds nothing under the old name and returns 1.
    if (is_native_directory(native))
      move_dir_aside(native, normalise_frx_path(path));
    return remove_native(native);
  }

  int mklink(const std::string& link, const std::string& target, link_kind kind) const override {
    if (link.empty() || target.empty() || !have_root())
      return 1;
    // Only the link's own path is translated; the target is written into the file exactly as
    // given.
    if (kind == IO_STREAM_SYMLINK)
      return make_symlink_file(native_of(link), target);
    // copy_link builds URLs from these paths, so they are normalised but not made native; opening
    // the URLs does the translation.
    if (kind == IO_STREAM_HARDLINK)
      return copy_link(normalise_frx_path(link), normalise_frx_path(target));
    return 1;
  }

  io_stream* open(const std::string& path, const std::string& mode) const override {
    return new io_stream_frxfile(path, mode);
  }

  int move(const std::string& from, const std::string& to) const override {
    if (from.empty() || to.empty() || !have_root())
      return 1;
    return move_native(native_of(from), native_of(to)) ? 0 : -1;
  }

  int make_path(path_kind kind, const std::string& path) const override {
    if (path.empty() || !have_root())
      return 1;
    return make_native_dirs(kind == PATH_TO_DIR, native_of(path));
  }

  std::string native_path(const std::string& path) const override {
    if (path.empty() || !have_root())
      return std::string();
    return native_of(path);
  }

  io_stream* create_new(const std::string& path) const override {
    // An empty result stands for an empty path or no root, so no separate check is needed.
    std::string native = native_path(path);
    return native.empty() ? nullptr : create_new_native(native);
  }

private:
  // Hard links are made as copies.
  static int copy_link(const std::string& link, const std::string& target) {
    // Goes through io_stream::open, which comes back to this provider to translate the path and
    // turns a failed fopen into null.
    io_stream* from = io_stream::open("frxfile://" + target, "rb");
    if (!from) {
      log(LOG_NORMAL) << "could not open " << target << " for reading in mklink" << end_entry;
      return 1;
    }
    io_stream* to = io_stream::open("frxfile://" + link, "wb");
    if (!to) {
      log(LOG_NORMAL) << "could not open " << link << " for writing in mklink" << end_entry;
      delete from;
      return 1;
    }
    int result = io_stream::copy(from, to);
    // Both streams are closed before the result is examined, so neither exit below leaks them.
    delete from;
    delete to;
    if (result) {
      log(LOG_NORMAL) << "Failed to hardlink " << link << "->" << target << " during file copy."
                      << end_entry;
      return 1;
    }
    return 0;
  }
};

FrxFileProvider frxfile_provider;

} // namespace

// Starts from the base's default constructor, so file stays null until open_native; after an early
// return, reads and writes give 0.
io_stream_frxfile::io_stream_frxfile(const std::string& posix_path, const std::string& open_mode) {
  errno = 0;
  if (posix_path.empty() || open_mode.empty()) {
    log(LOG_NORMAL) << "io_stream_frxfile: Bad parameters" << end_entry;
    return;
  }
  if (!have_root()) {
    log(LOG_NORMAL) << "io_stream_frxfile: Error reading mounts" << end_entry;
    return;
  }
  // open_native takes its arguments from these two members, so they are set first.
  path = native_of(posix_path);
  mode = open_mode;
  if (!open_native()) {
    int code = last_error;
    log(LOG_NORMAL) << "io_stream_frxfile: fopen(" << posix_path << ") failed " << code << " "
                    << strerror(code) << end_entry;
  }
}
