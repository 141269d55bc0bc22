/*
 * Reads and writes gzip streams, using zlib for the raw deflate data and handling header, checksum
 * and trailer here. For reading, the constructor already consumes the first header; read then goes
 * through peeked bytes, the read-ahead queue or decode, which inflates one member after another
 * and passes through data without the gzip magic unchanged. For writing, write collects deflated
 * output in a buffer, and the destructor flushes it and adds the trailer, so the output is
 * complete only after destruction. While `ahead` exists, its worker uses the zlib state and the
 * inner stream, and the owner must leave both alone.
 */
#include "streams/compress_gz.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace {

const int gz_end_of_input = -1;
const unsigned char gz_magic[2] = {0x1f, 0x8b};

// Header flag bits.
const int flag_header_crc = 0x02;
const int flag_extra_field = 0x04;
const int flag_file_name = 0x08;
const int flag_comment = 0x10;
const int flag_reserved = 0xe0;

} // namespace

compress_gz::compress_gz(io_stream* parent, const char* mode_text)
    : original(parent), zstream(new z_stream()), crc(crc32(0L, Z_NULL, 0)) {
  int level = Z_DEFAULT_COMPRESSION;
  int strategy = Z_DEFAULT_STRATEGY;
  // Characters are taken in turn and unknown ones ignored: "w9" gives write mode at level 9.
  // Without a mode letter the stream is left in error.
  for (const char* p = mode_text ? mode_text : ""; *p; ++p) {
    if (*p == 'r')
      mode = 'r';
    else if (*p == 'w' || *p == 'a')
      mode = 'w';
    else if (*p >= '0' && *p <= '9')
      level = *p - '0';
    else if (*p == 'f')
      strategy = Z_FILTERED;
    else if (*p == 'h')
      strategy = Z_HUFFMAN_ONLY;
  }
  if (!original || mode == 0) {
    z_err = Z_STREAM_ERROR;
    return;
  }
  if (mode == 'w')
    open_for_writing(level, strategy);
  else
    open_for_reading();
}

void compress_gz::open_for_writing(int level, int strategy) {
  outbuf.reset(new unsigned char[buffer_size]);
  // Negative window bits make zlib emit raw deflate data without its own header and trailer, since
  // the gzip ones are written here.
  if (deflateInit2(zstream.get(), level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK) {
    z_err = Z_STREAM_ERROR;
    return;
  }
  zlib_ready = true;
  zstream->next_out = outbuf.get();
  zstream->avail_out = buffer_size;
  static const unsigned char header[10] = {0x1f, 0x8b, Z_DEFLATED, 0, 0, 0, 0, 0, 0, 0x0b};
  // A destination that refuses the header is reported at once.
  if (original->write(header, sizeof header) != sizeof header)
    z_err = Z_ERRNO;
}

void compress_gz::open_for_reading() {
  inbuf.reset(new unsigned char[buffer_size]);
  // Noted before the first byte is read, because decode_again has to return to the header and not
  // just to the compressed data.
  inner_start = original->tell();
  if (!start_reading())
    z_err = Z_STREAM_ERROR;
}

bool compress_gz::start_reading() {
  zstream->next_in = inbuf.get();
  if (inflateInit2(zstream.get(), -MAX_WBITS) != Z_OK)
    return false;
  zlib_ready = true;
  check_header();
  start_position = original->tell() - long(zstream->avail_in);
  return true;
}

compress_gz::~compress_gz() {
  // Joins the worker before the zlib state and the inner stream are released.
  ahead.reset();
  // The trailer follows only output without an error. total_in is the uncompressed length, of
  // which put_long keeps the low 32 bits.
  if (mode == 'w' && zlib_ready && z_err >= 0) {
    if (flush_output(Z_FINISH) == Z_OK) {
      put_long(crc);
      put_long(zstream->total_in);
    }
  }
  if (zlib_ready) {
    if (mode == 'w')
      deflateEnd(zstream.get());
    else
      inflateEnd(zstream.get());
  }
  delete original;
}

io_stream* compress_gz::release_original() {
  io_stream* inner = original;
  original = nullptr;
  return inner;
}

int compress_gz::set_mod_time(uint32_t mtime) {
  return original ? original->set_mod_time(mtime) : 1;
}

uint32_t compress_gz::get_mod_time() {
  return original ? original->get_mod_time() : 0;
}

long compress_gz::tell() {
  throw new std::logic_error("compress_gz::tell is not implemented");
}

int compress_gz::seek(long, int) {
  throw new std::logic_error("compress_gz::seek is not implemented");
}

int compress_gz::error() {
  // z_err is in the worker's hands now, and what the queue has served came before any problem.
  if (ahead)
    return 0;
  return z_err == Z_OK || z_err == Z_STREAM_END ? 0 : z_err;
}

// Refills the empty input buffer from the inner zstream->
int compress_gz::get_byte() {
  if (zstream->avail_in == 0) {
    if (z_eof)
      return gz_end_of_input;
    ssize_t got = original->read(inbuf.get(), buffer_size);
    if (got <= 0) {
      z_eof = true;
      if (original->error())
        z_err = Z_ERRNO;
      return gz_end_of_input;
    }
    zstream->next_in = inbuf.get();
    zstream->avail_in = uInt(got);
  }
  // Bytes come back as 0 to 255, so -1 stays free to mark the end of input.
  zstream->avail_in--;
  return *zstream->next_in++;
}

// Makes sure the two magic bytes can be put back: a lone byte left at the end
// of the buffer is moved to its front and more input is read after it.
void compress_gz::top_up_input() {
  // Without this, get_byte would refill the buffer between the two magic bytes and overwrite the
  // first, and check_header could no longer step back over both.
  if (zstream->avail_in != 1 || z_eof)
    return;
  inbuf[0] = *zstream->next_in;
  zstream->next_in = inbuf.get();
  ssize_t got = original->read(inbuf.get() + 1, buffer_size - 1);
  if (got > 0)
    zstream->avail_in += uInt(got);
}

bool compress_gz::get_long(uLong& value) {
  value = 0;
  // Least significant byte first: 78 56 34 12 in hex gives 0x12345678.
  for (int shift = 0; shift < 32; shift += 8) {
    int c = get_byte();
    if (c == gz_end_of_input)
      return false;
    value |= uLong(c) << shift;
  }
  return true;
}

void compress_gz::check_header() {
  top_up_input();
  for (int i = 0; i < 2; ++i) {
    int c = get_byte();
    if (c != gz_magic[i]) {
      // On a mismatch at the second byte, the first is put back here and the second below. If the
      // input ended instead, there is no second byte to return.
      if (i != 0) {
        zstream->avail_in++;
        zstream->next_in--;
      }
      if (c != gz_end_of_input) {
        zstream->avail_in++;
        zstream->next_in--;
      }
      // Whatever real bytes follow are passed through as they are.
      if (zstream->avail_in != 0)
        transparent = true;
      // Nothing left where a member could begin is the ordinary end of the stream, also after the
      // last member.
      z_err = zstream->avail_in != 0 ? Z_OK : Z_STREAM_END;
      return;
    }
  }
  int method = get_byte();
  int flags = get_byte();
  if (method != Z_DEFLATED || (flags & flag_reserved)) {
    z_err = Z_DATA_ERROR;
    return;
  }
  for (int i = 0; i < 6; ++i)
    get_byte();
  if (flags & flag_extra_field) {
    int low = get_byte();
    int high = get_byte();
    // The length is stored low byte first: 0x04 then 0x01 means 260 bytes to skip. A missing
    // length byte counts as 0, and the check at the end reports it.
    int length = low == gz_end_of_input || high == gz_end_of_input ? 0 : low | high << 8;
    while (length-- > 0 && get_byte() != gz_end_of_input) {
    }
  }
  // Both fields are zero-terminated and, when present, stand in this order.
  for (int flag : {flag_file_name, flag_comment}) {
    if (flags & flag) {
      int c;
      while ((c = get_byte()) != 0 && c != gz_end_of_input) {
      }
    }
  }
  if (flags & flag_header_crc) {
    get_byte();
    get_byte();
  }
  // get_byte sets z_eof when it runs dry, so this one test covers the fields skipped above without
  // checks of their own.
  z_err = z_eof ? Z_DATA_ERROR : Z_OK;
}

ssize_t compress_gz::peek(void* buffer, size_t len) {
  if (mode != 'r')
    return -2;
  if (len > peek_buffer::capacity)
    len = peek_buffer::capacity;
  if (peeked.held() < len) {
    ssize_t got = read_data(peeked.tail(), len - peeked.held());
    if (got < 0)
      return got;
    peeked.grow(size_t(got));
  }
  size_t count = len < peeked.held() ? len : peeked.held();
  memcpy(buffer, peeked.data(), count);
  return ssize_t(count);
}

ssize_t compress_gz::read(void* buffer, size_t len) {
  if (len == 0)
    return 0;
  if (peeked.held()) {
    size_t taken = peeked.take(buffer, len);
    ssize_t rest = read(static_cast<unsigned char*>(buffer) + taken, len - taken);
    return rest < 0 ? rest : ssize_t(taken) + rest;
  }
  return read_data(buffer, len);
}

ssize_t compress_gz::read_transparent(unsigned char* out, size_t len) {
  // Bytes already in the input buffer go first; the rest is read straight into the caller's
  // memory.
  size_t done = zstream->avail_in < len ? zstream->avail_in : len;
  memcpy(out, zstream->next_in, done);
  zstream->next_in += done;
  zstream->avail_in -= uInt(done);
  while (done < len) {
    ssize_t got = original->read(out + done, len - done);
    if (got <= 0)
      break;
    done += size_t(got);
  }
  if (done == 0)
    z_eof = true;
  zstream->total_in += uLong(done);
  zstream->total_out += uLong(done);
  return ssize_t(done);
}

// Checks the trailer of the member just inflated and moves on to the next
// member; false ends the current read.
bool compress_gz::finish_member() {
  uLong stored_crc, stored_length;
  // `crc` must already cover all output of this member, which is why decode updates it before
  // calling here.
  if (!get_long(stored_crc) || stored_crc != crc) {
    z_err = Z_DATA_ERROR;
    return false;
  }
  get_long(stored_length);
  check_header();
  if (z_err == Z_OK) {
    // inflateReset clears both totals, so they are carried over to keep counting across members,
    // while the checksum starts afresh for each.
    uLong total_in = zstream->total_in, total_out = zstream->total_out;
    inflateReset(zstream.get());
    zstream->total_in = total_in;
    zstream->total_out = total_out;
    crc = crc32(0L, Z_NULL, 0);
  }
  return z_err == Z_OK && !z_eof;
}

ssize_t compress_gz::read_data(void* buffer, size_t len) {
  if (mode != 'r')
    return -2;
  if (!ahead_tried)
    start_ahead();
  if (ahead) {
    ssize_t result;
    if (ahead->serve(buffer, len, result))
      return result;
    // consumed() is read while the queue still exists; the reset then joins the worker, so
    // decode_again has the zlib state to itself.
    long long delivered = ahead->consumed();
    ahead.reset();
    decode_again(delivered);
  }
  if (restart_failed)
    return -1;
  return decode(buffer, len);
}

void compress_gz::start_reading_ahead() {
  if (mode == 'r' && !ahead_tried)
    start_ahead();
}

void compress_gz::start_ahead() {
  ahead_tried = true;
  if (!compress::read_ahead_enabled() || z_err != Z_OK || inner_start < 0)
    return;
  // Only over an inner stream that can be read again from the start.
  long here = original->tell();
  // A seek to the present position tests the inner stream without moving it, so input already
  // buffered still fits the position.
  if (here < 0 || original->seek(here, 0) != 0)
    return;
  ahead.reset(
      new read_ahead([this](void* buffer, size_t len) { return decode(buffer, len); },
                     [this] { return z_err == Z_OK || z_err == Z_STREAM_END ? 0 : z_err; }));
}

// Starts the decoder over and decodes the bytes already delivered again, so
// that it goes on exactly as if it had delivered them itself.
void compress_gz::decode_again(long long delivered) {
  inflateEnd(zstream.get());
  // If the seek or the new set-up fails, the destructor must not call inflateEnd a second time.
  zlib_ready = false;
  *zstream = z_stream();
  z_err = Z_OK;
  z_eof = false;
  transparent = false;
  crc = crc32(0L, Z_NULL, 0);
  if (original->seek(inner_start, 0) != 0 || !start_reading()) {
    z_err = Z_ERRNO;
    restart_failed = true;
    return;
  }
  unsigned char skipped[buffer_size];
  long long done = 0;
  // Output is thrown away up to the delivered count, which also rebuilds the checksum: 20000 bytes
  // take reads of 16384 and 3616.
  while (done < delivered) {
    long long left = delivered - done;
    size_t want = left < (long long)buffer_size ? size_t(left) : buffer_size;
    if (decode(skipped, want) != ssize_t(want))
      break;
    done += (long long)want;
  }
}

ssize_t compress_gz::decode(void* buffer, size_t len) {
  if (mode != 'r')
    return -2;
  // These errors are final, and later reads fail without touching the input.
  if (z_err == Z_DATA_ERROR || z_err == Z_ERRNO)
    return -1;
  if (z_err == Z_STREAM_END)
    return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  // Marks the first output byte not yet in `crc`; it moves on at the end of each member.
  unsigned char* start = out;
  zstream->next_out = out;
  zstream->avail_out = uInt(len);
  while (zstream->avail_out != 0) {
    if (transparent) {
      // One read can cross from inflated to plain data, so the bytes inflated so far are added to
      // the count.
      size_t before = size_t(zstream->next_out - out);
      return ssize_t(before) + read_transparent(zstream->next_out, zstream->avail_out);
    }
    if (zstream->avail_in == 0 && !z_eof) {
      ssize_t got = original->read(inbuf.get(), buffer_size);
      zstream->next_in = inbuf.get();
      zstream->avail_in = got > 0 ? uInt(got) : 0;
      // An ordinary end does not stop here: inflate still runs, as it may hold output or find the
      // end of the member.
      if (got <= 0) {
        z_eof = true;
        if (original->error()) {
          z_err = Z_ERRNO;
          break;
        }
      }
    }
    z_err = inflate(zstream.get(), Z_NO_FLUSH);
    if (z_err == Z_STREAM_END) {
      crc = crc32(crc, start, uInt(zstream->next_out - start));
      start = zstream->next_out;
      if (!finish_member())
        break;
      // The next member continues in the same read, so concatenated members appear as one stream.
      continue;
    }
    if (z_err != Z_OK || z_eof)
      break;
  }
  crc = crc32(crc, start, uInt(zstream->next_out - start));
  return ssize_t(len - zstream->avail_out);
}

ssize_t compress_gz::write(const void* buffer, size_t len) {
  if (mode != 'w')
    return -2;
  if (z_err == Z_ERRNO)
    return -1; // the destination already refused data
  zstream->next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  zstream->avail_in = uInt(len);
  while (zstream->avail_in != 0) {
    if (zstream->avail_out == 0) {
      zstream->next_out = outbuf.get();
      // A short write counts as a refusal. Output is passed on only when the buffer is full; the
      // remainder waits for flush_output.
      if (original->write(outbuf.get(), buffer_size) != ssize_t(buffer_size)) {
        z_err = Z_ERRNO;
        break;
      }
      zstream->avail_out = buffer_size;
    }
    z_err = deflate(zstream.get(), Z_NO_FLUSH);
    if (z_err != Z_OK)
      break;
  }
  crc = crc32(crc, static_cast<const Bytef*>(buffer), uInt(len));
  return ssize_t(len - zstream->avail_in);
}

int compress_gz::flush_output(int flush) {
  bool done = false;
  zstream->avail_in = 0;
  for (;;) {
    // The filled part of the output buffer: with 10000 of 16384 bytes free, 6384 are pending.
    size_t pending = buffer_size - zstream->avail_out;
    if (pending != 0) {
      if (original->write(outbuf.get(), pending) != ssize_t(pending)) {
        z_err = Z_ERRNO;
        return Z_ERRNO;
      }
      zstream->next_out = outbuf.get();
      zstream->avail_out = buffer_size;
    }
    if (done)
      break;
    z_err = deflate(zstream.get(), flush);
    // With nothing pending, Z_BUF_ERROR only means that deflate had nothing more to do.
    if (pending == 0 && z_err == Z_BUF_ERROR)
      z_err = Z_OK;
    // Space left over means deflate has given out everything. The loop turns once more to write
    // those last bytes before it stops.
    done = zstream->avail_out != 0 || z_err == Z_STREAM_END;
    if (z_err != Z_OK && z_err != Z_STREAM_END)
      break;
  }
  return z_err == Z_STREAM_END ? Z_OK : z_err;
}

void compress_gz::put_long(uLong value) {
  // Low byte first, the order in which get_long reads it back.
  for (int i = 0; i < 4; ++i) {
    unsigned char byte = (unsigned char)(value >> (8 * i));
    original->write(&byte, 1);
  }
}
