// Provider registry, URL dispatch and the operations shared by all streams.
#include "streams/io_stream.h"

#include <map>
#include <stdexcept>
#include <string>

#include "startup/log.h"
#include "startup/text.h"

namespace {

// Maps URL prefixes to providers and carries out the static stream operations by handing the rest
// of the URL to the provider that matched. An unregistered scheme raises instead of returning an
// error code. Linking needs both URLs on one provider, while moving falls back to copy and delete
// between two. A provider must be registered before its URLs are used, and the registry holds
// plain pointers, so it must also stay alive as long as they are used.
struct ProviderRegistry {
  std::map<std::string, IOStreamProvider*> providers;
  size_t longest_prefix = 0;
};

// Created on first use, so static providers may register in any order.
ProviderRegistry& registry() {
  static ProviderRegistry instance;
  return instance;
}

// Thrown as a pointer, so a handler has to catch std::invalid_argument*; a catch by reference does
// not match.
[[noreturn]] void scheme_error(const std::string& url) {
  throw new std::invalid_argument("URL Scheme for '" + url + "' not registered!");
}

// The provider whose prefix starts the URL (ignoring case); raises when none.
const IOStreamProvider& find_provider(const std::string& url) {
  const ProviderRegistry& reg = registry();
  if (url.size() >= reg.longest_prefix) {
    for (const auto& entry : reg.providers) {
      const std::string& prefix = entry.first;
      if (casecompare(url.substr(0, prefix.size()), prefix) == 0)
        return *entry.second;
    }
  }
  scheme_error(url);
}

std::string path_of(const IOStreamProvider& provider, const std::string& url) {
  return url.substr(provider.urlPrefix.size());
}

} // namespace

void io_stream::register_provider(IOStreamProvider& provider, const std::string& url_prefix) {
  provider.urlPrefix = url_prefix;
  ProviderRegistry& reg = registry();
  // emplace leaves an existing entry alone, so a second provider for the same prefix raises and
  // the first stays in use.
  if (!reg.providers.emplace(url_prefix, &provider).second)
    throw new std::invalid_argument("urlPrefix already registered!");
  if (url_prefix.size() > reg.longest_prefix)
    reg.longest_prefix = url_prefix.size();
}

io_stream* io_stream::open(const std::string& url, const std::string& mode) {
  const IOStreamProvider& provider = find_provider(url);
  io_stream* stream = provider.open(path_of(provider, url), mode);
  // A provider may hand back a stream whose open failed; it is deleted here so that the failure
  // reaches the caller as null. The caller owns a stream that is returned.
  if (stream && stream->error()) {
    delete stream;
    return nullptr;
  }
  return stream;
}

int io_stream::exists(const std::string& url) {
  const IOStreamProvider& provider = find_provider(url);
  return provider.exists(path_of(provider, url));
}

int io_stream::remove(const std::string& url) {
  const IOStreamProvider& provider = find_provider(url);
  return provider.remove(path_of(provider, url));
}

int io_stream::make_path(path_kind kind, const std::string& url) {
  const IOStreamProvider& provider = find_provider(url);
  return provider.make_path(kind, path_of(provider, url));
}

int io_stream::mklink(const std::string& link_url, const std::string& target_url, link_kind kind) {
  log(LOG_DETAIL) << "io_stream::mklink (" << link_url << "->" << target_url << ")" << end_entry;
  const IOStreamProvider& link_provider = find_provider(link_url);
  const IOStreamProvider& target_provider = find_provider(target_url);
  if (&link_provider != &target_provider)
    throw new std::invalid_argument("Attempt to link across url providers.");
  return link_provider.mklink(path_of(link_provider, link_url),
                              path_of(target_provider, target_url), kind);
}

int io_stream::move(const std::string& from_url, const std::string& to_url) {
  const IOStreamProvider& from_provider = find_provider(from_url);
  const IOStreamProvider& to_provider = find_provider(to_url);
  if (&from_provider == &to_provider)
    return from_provider.move(path_of(from_provider, from_url), path_of(to_provider, to_url));

  // Across providers: copy the content, then delete the source.
  io_stream* to = open(to_url, "wb");
  io_stream* from = open(from_url, "rb");
  if (to && from && copy(from, to) == 0) {
    delete from;
    delete to;
    remove(from_url);
    return 0;
  }
  log(LOG_NORMAL) << "Failed copy of " << from_url << " to " << to_url << end_entry;
  // Deleting null is harmless, so this covers either open failing; both streams are closed before
  // the unfinished target is removed.
  delete from;
  delete to;
  remove(to_url);
  return 1;
}

std::string io_stream::native_path(const std::string& url) {
  const IOStreamProvider& provider = find_provider(url);
  return provider.native_path(path_of(provider, url));
}

io_stream* io_stream::create_new(const std::string& url) {
  const IOStreamProvider& provider = find_provider(url);
  return provider.create_new(path_of(provider, url));
}

int io_stream::copy(io_stream* from, io_stream* to) {
  if (!from || !to)
    return -1;
  char buffer[16384];
  for (;;) {
    ssize_t count = from->read(buffer, sizeof buffer);
    if (count <= 0)
      return 0;
    ssize_t written = to->write(buffer, count);
    // Any result but 0 means failure: a short write returns the bytes written in this round (1000
    // of 16384 gives 1000), and nothing written gives -1.
    if (written != count) {
      log(LOG_NORMAL) << "io_stream::copy failed to write " << count << " bytes" << end_entry;
      return written ? static_cast<int>(written) : -1;
    }
  }
}

char* io_stream::gets(char* buffer, size_t size) {
  if (!buffer || size == 0)
    return nullptr;
  size_t stored = 0;
  // One byte is kept for the terminator: with size 5, "abcdef" comes back as "abcd" and the rest
  // on the next call.
  while (stored + 1 < size) {
    char byte;
    if (read(&byte, 1) != 1)
      break;
    buffer[stored++] = byte;
    if (byte == '\n')
      break;
  }
  // An empty line has stored its newline, so it returns "" rather than the null that marks end of
  // data or an error.
  if (stored == 0 || error())
    return nullptr;
  if (buffer[stored - 1] == '\n') {
    // A line "ab" ended by CR LF shrinks from 4 bytes to 2; a CR without a newline after it is
    // kept.
    --stored;
    if (stored > 0 && buffer[stored - 1] == '\r')
      --stored;
  }
  buffer[stored] = '\0';
  return buffer;
}
