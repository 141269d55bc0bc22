#include "streams/archive.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "startup/log.h"
#include "streams/path_parts.h"

namespace {

// "..", and names of dots and blanks that Windows may fold into "..".
bool is_parent_like(const std::string& part) {
  int dots = 0;
  for (char c : part) {
    if (c == '.')
      ++dots;
    else if (c != ' ')
      return false;
  }
  return dots >= 2;
}

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool has_drive_letter(const std::string& path) {
  return path.size() >= 2 && is_alpha(path[0]) && path[1] == ':';
}

bool has_control_byte(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20)
      return true;
  return false;
}

// Past a drive, a ':' names a stream of another file (NTFS), or a file no
// Windows program could make.
bool has_colon(const std::string& text) {
  return text.find(':') != std::string::npos;
}

bool stays_inside(const std::string& path) {
  if (path.empty())
    return true;
  if (path[0] == '/' || path[0] == '\\' || has_drive_letter(path))
    return false;
  for (const std::string& part : split_path(path))
    if (is_parent_like(part))
      return false;
  return true;
}

void log_refusal(archive* source, const std::string& line) {
  log(LOG_NORMAL) << line << end_entry;
  source->skip_member();
}

} // namespace

std::string printable_name(const std::string& name) {
  std::string shown;
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      char escaped[5];
      snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}

bool member_path_is_safe(const std::string& path) {
  return !has_control_byte(path) && stays_inside(path) && !has_colon(path) &&
         device_part(path).empty();
}

bool symlink_target_is_safe(const std::string& link_name, const std::string& target) {
  if (target.empty())
    return true;
  if (target[0] == '\\' || has_drive_letter(target) || target.compare(0, 2, "//") == 0)
    return false;
  // Depth below the destination of the directory the target is read from;
  // an absolute target is read from the top of the destination.
  size_t depth = 0;
  if (target[0] != '/') {
    std::vector<std::string> parts = split_path(link_name);
    parts.pop_back();
    for (const std::string& part : parts)
      if (!part.empty() && part != ".")
        ++depth;
  }
  for (const std::string& part : split_path(target)) {
    if (part.empty() || part == ".")
      continue;
    if (part != ".." && is_parent_like(part))
      return false;
    if (part == "..") {
      if (depth == 0)
        return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

namespace {

// The directory a file at `native` goes in, as the directory maker finds it
// (the last separator after any ':'); empty when there is none or it is a
// drive root, which the directory maker refuses.
std::string native_directory(const std::string& native) {
  size_t colon = native.find_last_of(':');
  size_t sep = native.find_last_of("/\\");
  if (sep == std::string::npos || (colon != std::string::npos && sep < colon))
    return std::string();
  if (sep == 2 && native[1] == ':')
    return std::string();
  return native.substr(0, sep);
}

// make_path, remove and open of the destination. A file going into a
// directory this extraction already made, with nothing in its place, is
// created at once: the three steps would do exactly that. The creation fails
// when the directory has gone since, so a stale entry only costs the steps.
io_stream* open_destination(std::set<std::string>& known, const std::string& destination) {
  std::string directory = native_directory(io_stream::native_path(destination));
  bool known_directory = !directory.empty() && known.count(directory);
  if (known_directory) {
    if (io_stream* out = io_stream::create_new(destination))
      return out;
  }
  if (io_stream::make_path(PATH_TO_FILE, destination)) {
    log(LOG_NORMAL) << "Failed to make the path for " << destination << end_entry;
    return nullptr;
  }
  io_stream* out = known_directory ? nullptr : io_stream::create_new(destination);
  if (!out) {
    io_stream::remove(destination);
    out = io_stream::open(destination, "wb");
    if (!out) {
      log(LOG_NORMAL) << "Failed to open " << destination << " for writing." << end_entry;
      return nullptr;
    }
  }
  if (!directory.empty())
    known.insert(directory);
  return out;
}

int extract_file(archive* source, std::set<std::string>& known, const std::string& destination,
                 std::string& failure, bool& no_space) {
  io_stream* out = open_destination(known, destination);
  if (!out)
    return 1;
  io_stream* member = source->open_member();
  if (!member) {
    delete out;
    log(LOG_NORMAL) << "Failed to extract the file " << destination << " from the archive"
                    << end_entry;
    return 1;
  }
  // A member whose data ends early (truncated archive) counts as a failure
  // rather than leaving a short file behind.
  // What the stream still holds is written when it closes (set_mod_time
  // closes it): a full disk may only show there.
  if (io_stream::copy(member, out) == 0 && member->error() == 0) {
    out->set_mod_time(member->get_mod_time());
    if (out->error() == 0) {
      delete member;
      delete out;
      return 0;
    }
  }
  no_space = out->error() == ENOSPC;
  failure = "Failed to output " + destination;
  if (no_space)
    failure += ": the disk is full";
  log(LOG_NORMAL) << failure << end_entry;
  delete out;
  io_stream::remove(destination);
  delete member;
  return 1;
}

int extract_link(archive* source, const std::string& destination, const std::string& target_url,
                 link_kind kind) {
  if (io_stream::make_path(PATH_TO_FILE, destination)) {
    log(LOG_NORMAL) << "Failed to make the path for %s" << destination << end_entry;
    return 1;
  }
  io_stream::remove(destination);
  if (io_stream::mklink(destination, target_url, kind))
    return 1;
  source->skip_member();
  return 0;
}

int extract_directory(archive* source, std::set<std::string>& known, std::string destination) {
  while (!destination.empty() && destination.back() == '/')
    destination.pop_back();
  if (io_stream::make_path(PATH_TO_DIR, destination))
    return 1;
  source->skip_member();
  std::string native = io_stream::native_path(destination);
  if (!native.empty())
    known.insert(native);
  return 0;
}

} // namespace

std::string member_refusal(archive* source, const std::string& prefix_url,
                           const std::string& prefix_path) {
  // Asked of every member, most of them sound: the line is only made for
  // one that is refused.
  const std::string name = source->next_member_name();
  auto refused = [&](const std::string& why) {
    return "Not extracting archive member " + printable_name(name) + ": " + why;
  };
  if (has_control_byte(name))
    return refused("its name holds a control character");
  if (!stays_inside(name))
    return refused("its path leads outside " + prefix_url + prefix_path);
  if (has_colon(name))
    return refused("its name holds a colon");
  std::string device = device_part(name);
  if (!device.empty())
    return refused("its path part " + device + " names a device");
  const int type = source->next_member_type();
  if (type != member_hard_link && type != member_symlink)
    return std::string();
  const std::string target = source->link_target();
  auto link_refused = [&](const std::string& why) {
    return refused("its link target " + printable_name(target) + why);
  };
  if (type == member_hard_link) {
    if (has_control_byte(target))
      return link_refused(" holds a control character");
    if (!stays_inside(target))
      return link_refused(" leads outside " + prefix_url + prefix_path);
    if (!device_part(target).empty())
      return link_refused(" names a device");
  }
  if (type == member_symlink && !symlink_target_is_safe(name, target))
    return link_refused(" leads outside " + prefix_url + prefix_path);
  if (has_colon(target))
    return link_refused(" holds a colon");
  return std::string();
}

int extract_member(archive* source, const std::string& prefix_url, const std::string& prefix_path,
                   const std::string& suffix) {
  if (!source)
    return 1;
  source->out_of_space = false;
  // A member already given up on after its data was consumed.
  if (!source->failed_member_log.empty()) {
    log(LOG_NORMAL) << source->failed_member_log << end_entry;
    return 1;
  }
  std::string name = source->next_member_name();
  std::string destination = prefix_url + prefix_path + name + suffix;
  int type = source->next_member_type();
  if (type == member_unknown) {
    source->skip_member();
    return 0;
  }
  std::string target = source->link_target();
  std::string refusal = member_refusal(source, prefix_url, prefix_path);
  if (!refusal.empty()) {
    log_refusal(source, refusal);
    source->failed_member_log = refusal;
    return 1;
  }
  switch (type) {
  case member_file: {
    std::string failure;
    int result =
        extract_file(source, source->known_directories, destination, failure, source->out_of_space);
    source->failed_member_log = failure;
    return result;
  }
  case member_hard_link:
    return extract_link(source, destination, prefix_url + prefix_path + target, IO_STREAM_HARDLINK);
  case member_symlink:
    return extract_link(source, destination, prefix_url + target, IO_STREAM_SYMLINK);
  default:
    return extract_directory(source, source->known_directories, destination);
  }
}
