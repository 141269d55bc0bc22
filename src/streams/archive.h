// Archives: a sequence of named members read one after the other, and the
// extraction of one member into a destination tree.
#pragma once

#include <set>
#include <string>

#include "streams/io_stream.h"

enum archive_member_kind {
  member_unknown = 0,
  member_file = 1,
  member_hard_link = 2,
  member_symlink = 3,
  member_directory = 4,
};

class archive : public io_stream {
public:
  // A stream over the current member's data; owned by the caller.
  virtual io_stream* open_member() = 0;
  // Name of the next member, or the empty string at the end.
  virtual std::string next_member_name() = 0;
  virtual int next_member_type() = 0;
  virtual std::string link_target() = 0;
  // Skips the current member's data: 0, or 1 when the archive ended early.
  virtual int skip_member() = 0;
  // The last extract_member failed because the disk is full (the member's
  // file could not be written whole).
  bool failed_for_space() const { return out_of_space; }

protected:
  friend int extract_member(archive* source, const std::string& prefix_url,
                            const std::string& prefix_path, const std::string& suffix);
  // Set when an extraction gave up on the current member after its data had
  // been consumed; repeated attempts fail with the same log line until the
  // next member is read. Implementations clear it when they read a header.
  std::string failed_member_log;
  // Native directories this archive's extraction made or found, so a file
  // going into one is created without asking for the directory again.
  std::set<std::string> known_directories;
  bool out_of_space = false;
};

// A tar reader over `stream` (which it then owns), or null when the data
// carries no ustar magic (the caller keeps the stream).
archive* open_archive(io_stream* stream);
// As open_archive, but data that starts with a whole all-zero block (a tar
// file holding nothing but its end blocks) opens as an archive without
// members: the package archives' reader, where such a file is a package
// that installs nothing.
archive* open_archive_or_empty(io_stream* stream);

// Puts the current member at prefix_url + prefix_path + name + suffix:
// 0 on success, 1 on failure (logged with the destination). A refused member
// (member_refusal) is logged and skipped, and fails every retry. A member whose
// destination could not be written (a file in use, a link or directory that
// could not be made) stays current, so the caller may try it again, for
// example under a ".new" name, or skip it.
int extract_member(archive* source, const std::string& prefix_url, const std::string& prefix_path,
                   const std::string& suffix);

// Why the current member must not be put below prefix_url + prefix_path, as
// the line that logs it ("Not extracting archive member ..."), or the empty
// string when it may be: a name holding a control byte, a name or hard link
// target that leads outside or names a device, a symbolic link that climbs out,
// a ':' in a name or link target.
std::string member_refusal(archive* source, const std::string& prefix_url,
                           const std::string& prefix_path);

// True when a member name (or hard link target) can be created inside the
// destination as it reads: not absolute, no drive letter or UNC form, no ".."
// component, no part that is a device name, no ':', no byte below 0x20.
bool member_path_is_safe(const std::string& path);
// A member name for a log line: bytes below 0x20 shown as "\xhh".
std::string printable_name(const std::string& name);
// True when a symbolic link target, read from the directory of `link_name`,
// does not climb above the destination and names no drive or UNC path.
bool symlink_target_is_safe(const std::string& link_name, const std::string& target);
