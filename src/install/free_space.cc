#include "install/free_space.h"

#include <windows.h>

#include <map>
#include <memory>

#include "catalogue/package_db.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "streams/archive.h"
#include "streams/compress.h"
#include "streams/io_stream.h"
#include "streams/io_stream_file.h"
#include "streams/mount.h"
#include "streams/url_escape.h"
#include "streams/wide_path.h"
#include "string_ids.h"

namespace {

// The path itself when it is a directory, else its nearest existing parent.
std::string existing_directory(std::string path) {
  while (!path.empty() && !is_native_directory(path)) {
    size_t sep = path.find_last_of("/\\");
    // Never up past a share's name (\\server) or a drive's root.
    if (sep == std::string::npos || sep < 2)
      return std::string();
    path.erase(sep);
    if (path.size() == 2 && path[1] == ':')
      path += '\\';
  }
  return path;
}

// The root of the drive or share holding an existing directory, "K:\" or
// "\\server\share\"; empty when the path names neither.
std::string drive_root(const std::string& directory) {
  std::string path = full_native_path(directory);
  if (path.compare(0, 8, "\\\\?\\UNC\\") == 0)
    path = "\\\\" + path.substr(8);
  else if (path.compare(0, 4, "\\\\?\\") == 0)
    path.erase(0, 4);
  if (path.size() >= 2 && path[1] == ':')
    return path.substr(0, 2) + "\\";
  if (path.compare(0, 2, "\\\\") != 0)
    return std::string();
  size_t server_end = path.find('\\', 2);
  size_t share_end = server_end == std::string::npos ? server_end : path.find('\\', server_end + 1);
  return share_end == std::string::npos ? path + "\\" : path.substr(0, share_end + 1);
}

// Bytes free to this user on the drive at `root`.
bool free_bytes_at(const std::string& root, uint64_t& free) {
  uint64_t total = 0;
  return disk_space(root, free, total);
}

// Ends the run when `need` bytes do not fit on `space`'s drive.
void require(RunContext& run, const DriveSpace& space, uint64_t need, const char* step,
             int string_id) {
  if (!space.known || need <= space.free)
    return;
  log(LOG_NORMAL) << "Not enough free space on " << space.drive << " for the " << step << ": "
                  << need << " bytes needed, " << space.free << " free" << end_entry;
  fatal(run.questions, BoxOwner::wizard, string_id, space.drive.c_str(),
        megabytes(need, true).c_str(), megabytes(space.free, false).c_str());
}

// What the files of an installed version take now.
uint64_t listed_space(_packageversion& version, uint64_t cluster) {
  uint64_t total = 0;
  for (std::string line = version.first_file(); !line.empty(); line = version.next_file()) {
    std::string native = to_native_path("/" + line);
    if (!native.empty() && line.back() != '/')
      total += in_clusters(native_file_size(native), cluster);
  }
  version.first_file(); // leaves the list at its start for the uninstall
  return total;
}

uint64_t archive_space(packagesource& archive, uint64_t cluster) {
  if (archive.cached().empty())
    return 0;
  // The file list and the database line come with it.
  return unpacked_space(archive.cached(), cluster) + cluster;
}

// The part of an archive that a partial copy of an earlier transfer holds.
uint64_t partial_bytes(const packagesource& archive) {
  uint64_t most = 0;
  for (const std::string& site : archive.sites) {
    uint64_t size =
        native_file_size(local_dir + "/" + url_escape(site) + "/" + archive.canonical() + ".tmp");
    if (size < archive.size && size > most)
      most = size;
  }
  return most;
}

// The sizes of the chosen archives.
uint64_t chosen_archive_bytes() {
  uint64_t total = 0;
  for (PackageRecord* package : PackageDatabase::packages) {
    VersionRef chosen = package->chosen;
    if (chosen->picked)
      total += chosen->archive().size;
    VersionRef source = chosen->source_version();
    if (source->picked)
      total += source->archive().size;
  }
  return total;
}

// The exact count costs a second decompression of every archive (for bzip2
// about as long as the whole extraction): it is left out when the drive has
// far more free space than the archives could plausibly take unpacked. An
// archive of a more extreme ratio still meets the install's full-disk
// handling.
bool plenty_of_space(const DriveSpace& space) {
  const uint64_t ratio = 64, margin = uint64_t(1) << 30;
  uint64_t archives = chosen_archive_bytes();
  return space.free > margin && archives < (space.free - margin) / ratio;
}

} // namespace

DriveSpace drive_space(const std::string& native) {
  DriveSpace space;
  std::string directory = existing_directory(native);
  std::string root = directory.empty() ? std::string() : drive_root(directory);
  if (root.empty())
    return space;
  space.drive = root.substr(0, root.size() - 1);
  space.known = free_bytes_at(root, space.free);
  DWORD sectors, bytes, free_clusters, clusters;
  if (GetDiskFreeSpaceA(root.c_str(), &sectors, &bytes, &free_clusters, &clusters) && sectors &&
      bytes)
    space.cluster = uint64_t(sectors) * bytes;
  return space;
}

uint64_t in_clusters(uint64_t bytes, uint64_t cluster) {
  if (cluster == 0)
    return bytes;
  return (bytes + cluster - 1) / cluster * cluster;
}

uint64_t unpacked_space(const std::string& location, uint64_t cluster) {
  io_stream* file = io_stream::open(location, "rb");
  if (!file)
    return 0;
  io_stream* data = compress::decompress(file);
  std::unique_ptr<archive> tar(open_archive_or_empty(data ? data : file));
  if (!tar) {
    delete (data ? data : file);
    return 0;
  }
  uint64_t total = 0;
  std::map<std::string, uint64_t> file_sizes; // for the copies hard links become
  for (std::string name = tar->next_member_name(); !name.empty(); name = tar->next_member_name()) {
    int type = tar->next_member_type();
    if (type == member_directory || type == member_unknown) {
      tar->skip_member();
      continue;
    }
    uint64_t size = 1; // a symlink file
    if (type == member_hard_link) {
      auto target = file_sizes.find(tar->link_target());
      size = target == file_sizes.end() ? 1 : target->second;
      tar->skip_member();
    } else if (type == member_file) {
      std::unique_ptr<io_stream> member(tar->open_member());
      size = member ? member->get_size() : 0;
      file_sizes[name] = size;
    } else {
      tar->skip_member();
    }
    total += in_clusters(size ? size : 1, cluster);
  }
  return total;
}

std::string megabytes(uint64_t bytes, bool round_up) {
  const uint64_t mib = 1024 * 1024;
  uint64_t tenths = (bytes / mib) * 10 + (bytes % mib) * 10 / mib;
  if (round_up && tenths * mib < bytes * 10)
    ++tenths;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

void require_download_space(RunContext& run, const std::vector<packagesource*>& missing) {
  DriveSpace space = drive_space(local_dir);
  uint64_t need = 0;
  for (const packagesource* archive : missing)
    need += in_clusters(archive->size - partial_bytes(*archive), space.cluster);
  require(run, space, need, "download", IDS_NO_SPACE_DOWNLOAD);
}

void require_install_space(RunContext& run) {
  DriveSpace space = drive_space(get_root_dir());
  if (!space.known)
    return;
  PackageDatabase db;
  if (plenty_of_space(space))
    return;
  uint64_t need = 0, freed = 0;
  for (PackageRecord* package : PackageDatabase::packages) {
    VersionRef chosen = package->chosen;
    if (chosen->picked)
      need += archive_space(chosen->archive(), space.cluster);
    VersionRef source = chosen->source_version();
    if (source->picked)
      need += archive_space(source->archive(), space.cluster);
    if (package->installed && (package->installed != chosen || package->installed->picked))
      freed += listed_space(*package->installed, space.cluster);
  }
  if (need <= freed)
    return;
  need -= freed;
  require(run, space, need, "install", IDS_NO_SPACE_INSTALL);
}
