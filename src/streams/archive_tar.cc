#include "streams/archive_tar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "startup/log.h"

namespace {

const size_t block_size = 512;

// Header fields used by the reader.
const size_t name_offset = 0, name_width = 100;
const size_t size_offset = 124, mtime_offset = 136, number_width = 12;
const size_t typeflag_offset = 156;
const size_t linkname_offset = 157, linkname_width = 100;
const size_t magic_offset = 257;
const size_t prefix_offset = 345, prefix_width = 155;

const char posix_magic[6] = {'u', 's', 't', 'a', 'r', 0};
const char gnu_magic[8] = {'u', 's', 't', 'a', 'r', ' ', ' ', 0};

// Octal text as read by sscanf "%o": leading blanks skipped, stops at the
// first non-octal character.
size_t parse_octal(const unsigned char* field) {
  // The field need not be terminated, so it is copied and closed with a zero before sscanf sees
  // it. The text "00000001750" gives 1000; a field without octal digits gives 0.
  char text[number_width + 1];
  memcpy(text, field, number_width);
  text[number_width] = 0;
  unsigned value = 0;
  if (sscanf(text, "%o", &value) != 1)
    return 0;
  return value;
}

// A field that is zero-terminated unless it fills its width.
std::string field_text(const unsigned char* field, size_t width) {
  size_t length = 0;
  while (length < width && field[length])
    ++length;
  return std::string(reinterpret_cast<const char*>(field), length);
}

// The 8-byte GNU magic at offset 257 needs 265 available bytes, the 6-byte POSIX one 263. Checking
// the count first keeps a short peek from being compared beyond what it filled.
bool has_magic(const unsigned char* block, size_t available) {
  const unsigned char* magic = block + magic_offset;
  if (available >= magic_offset + sizeof gnu_magic && !memcmp(magic, gnu_magic, sizeof gnu_magic))
    return true;
  return available >= magic_offset + sizeof posix_magic &&
         !memcmp(magic, posix_magic, sizeof posix_magic);
}

} // namespace

archive* open_archive(io_stream* stream) {
  if (!stream)
    return nullptr;
  unsigned char block[265];
  // Peeking leaves the data in place: after a null result the caller can still read it from the
  // start, and on success the first read_header() gets this same block.
  ssize_t got = stream->peek(block, sizeof block);
  if (got <= 0 || !has_magic(block, size_t(got)))
    return nullptr;
  archive_tar* tar = new archive_tar(stream);
  if (tar->error()) {
    delete tar;
    return nullptr;
  }
  return tar;
}

archive* open_archive_or_empty(io_stream* stream) {
  if (!stream)
    return nullptr;
  unsigned char block[block_size];
  // A zero block has no magic, so open_archive() would turn it down. Here the reader is built
  // anyway, and its first read_header() takes the zero block as the end. With fewer than 512 bytes
  // the magic test decides.
  if (stream->peek(block, sizeof block) == ssize_t(sizeof block) &&
      std::all_of(block, block + sizeof block, [](unsigned char byte) { return byte == 0; }))
    return new archive_tar(stream);
  return open_archive(stream);
}

archive_tar::archive_tar(io_stream* parent) : original(parent), header{} {
  if (!original)
    last_error = 9;
}

archive_tar::~archive_tar() {
  // Member streams must be deleted before the archive, because their destructors still skip data
  // through it.
  delete original;
}

uint32_t archive_tar::get_mod_time() {
  return original ? original->get_mod_time() : 0;
}

// Repeats short reads until len bytes have arrived. A smaller result means that the source ended
// or failed part way; callers compare it with the length they asked for and do not tell the two
// cases apart.
ssize_t archive_tar::read_full(void* buffer, size_t len) {
  if (!original)
    return -1;
  size_t done = 0;
  while (done < len) {
    ssize_t got = original->read(static_cast<char*>(buffer) + done, len - done);
    if (got <= 0)
      break;
    done += size_t(got);
  }
  return ssize_t(done);
}

size_t archive_tar::padded_length() const {
  // Rounds up to whole blocks: 1000 becomes 1024, 512 stays 512 and 0 stays 0.
  return (member_length + block_size - 1) / block_size * block_size;
}

// Reads the next header block; false at the end (short or all-zero block).
bool archive_tar::read_header() {
  if (read_full(header, block_size) != ssize_t(block_size))
    return false;
  // A new header means a new member, so the failure remembered for the previous one no longer
  // applies.
  failed_member_log.clear();
  for (unsigned char byte : header)
    if (byte)
      return true;
  return false;
}

// The name and link target of the member this header describes, unless a
// long-name record already supplied them.
void archive_tar::take_names() {
  char type = char(header[typeflag_offset]);
  if (type == 'L' || type == 'K')
    return;
  if (have_long_name) {
    have_long_name = false;
  } else {
    member_name.clear();
    // POSIX archives keep the leading part of a long path in the prefix field.
    if (!memcmp(header + magic_offset, posix_magic, sizeof posix_magic) && header[prefix_offset])
      member_name = field_text(header + prefix_offset, prefix_width) + "/";
    member_name += field_text(header + name_offset, name_width);
  }
  if (have_long_link)
    have_long_link = false;
  else
    member_link = field_text(header + linkname_offset, linkname_width);
}

// Reads the data of a long-name record (at most max_name_length bytes) into
// text, up to its first zero byte.
bool archive_tar::read_long_text(std::string& text) {
  text.clear();
  while (text.size() < member_length) {
    unsigned char block[block_size];
    if (read_full(block, block_size) != ssize_t(block_size))
      return false;
    size_t take = std::min(member_length - text.size(), block_size);
    text.append(reinterpret_cast<const char*>(block), take);
  }
  text.resize(strnlen(text.c_str(), text.size()));
  member_offset = member_length;
  return true;
}

// A long-name record beyond the limit: it and the member it names are skipped.
void archive_tar::skip_overlong(const char* what) {
  size_t length = member_length;
  skip_member();
  fprintf(stderr, "error: long %s exceeds %d characters\n", what, int(max_name_length));
  log(LOG_NORMAL) << "Not extracting an archive member: its long " << what << " of " << length
                  << " characters exceeds " << max_name_length << end_entry;
  have_long_name = have_long_link = false;
  if (read_full(header, block_size) != ssize_t(block_size)) {
    memset(header, 0, sizeof header);
    return;
  }
  member_length = parse_octal(header + size_offset);
  member_offset = 0;
  skip_member();
}

std::string archive_tar::next_member_name() {
  for (;;) {
    if (header_read)
      return member_name;
    if (!read_header())
      return std::string();
    take_names();
    member_length = parse_octal(header + size_offset);
    member_offset = 0;
    char type = char(header[typeflag_offset]);
    switch (type) {
    case 0:
    case '0':
    case '1':
    case '2':
    case '5':
    case '7':
      header_read = true;
      return member_name;
    case '3':
    case '4':
    case '6':
      fprintf(stderr, "warning: not extracting special file %s\n", member_name.c_str());
      skip_member();
      break;
    case 'L':
    case 'K':
      if (member_length > max_name_length) {
        skip_overlong(type == 'L' ? "file name" : "link name");
        break;
      }
      // A record cut short ends the archive.
      if (!read_long_text(type == 'L' ? member_name : member_link))
        return std::string();
      (type == 'L' ? have_long_name : have_long_link) = true;
      break;
    default:
      fprintf(stderr, "error: unknown (or unsupported) file type `%c'\n", type);
      skip_member();
      break;
    }
  }
}

int archive_tar::next_member_type() {
  switch (header[typeflag_offset]) {
  case 0:
  case '0':
  case '7':
    return member_file;
  case '1':
    return member_hard_link;
  case '2':
    return member_symlink;
  case '5':
    return member_directory;
  default:
    return member_unknown;
  }
}

std::string archive_tar::link_target() {
  char type = char(header[typeflag_offset]);
  return type == '1' || type == '2' ? member_link : std::string();
}

int archive_tar::skip_member() {
  int result = 0;
  if (member_offset < member_length) {
    size_t remaining = padded_length() - member_offset;
    unsigned char block[block_size];
    while (remaining) {
      // The odd part goes first, so the remaining reads are whole blocks. With length 1000 and
      // offset 100, 924 bytes remain: 412, then 512.
      size_t chunk = remaining % block_size ? remaining % block_size : block_size;
      if (read_full(block, chunk) != ssize_t(chunk)) {
        result = 1;
        break;
      }
      remaining -= chunk;
    }
  }
  // Reset even after a short read, so a second call has nothing to skip and the next name request
  // reads a new header.
  member_length = member_offset = 0;
  header_read = false;
  return result;
}

io_stream* archive_tar::open_member() {
  if (!header_read)
    return nullptr;
  return new archive_tar_file(*this);
}

archive_tar_file::~archive_tar_file() {
  // Whatever the reader left unread is skipped so the next header lines up.
  tar.skip_member();
}

uint32_t archive_tar_file::get_mod_time() {
  // Taken from the shared header, so it must be asked for before the archive reads the next one.
  return uint32_t(parse_octal(tar.header + mtime_offset));
}

ssize_t archive_tar_file::read(void* buffer, size_t len) {
  size_t left = tar.member_length - tar.member_offset;
  size_t want = len < left ? len : left;
  if (want == 0)
    return 0;
  if (tar.read_full(buffer, want) != ssize_t(want)) {
    tar.last_error = 5;
    return -1;
  }
  tar.member_offset += want;
  if (tar.member_offset == tar.member_length) {
    // The zero padding after the member's last byte; a short padding only
    // means the archive ends here, which the next header read reports.
    unsigned char padding[block_size];
    // Taking the padding along with the last byte matters because skip_member() reads nothing once
    // offset and length are equal. A 1000-byte member has 24 bytes of it.
    tar.read_full(padding, tar.padded_length() - tar.member_length);
  }
  return ssize_t(want);
}

ssize_t archive_tar_file::peek(void* buffer, size_t len) {
  size_t left = tar.member_length - tar.member_offset;
  size_t want = len < left ? len : left;
  if (want == 0)
    return 0;
  if (tar.original->peek(buffer, want) != ssize_t(want)) {
    tar.last_error = 5;
    return -1;
  }
  return ssize_t(want);
}
