/*
 * Keys typed passwords by URL origin, each store guarding its map with its own lock.
 */
#include "net/credentials.h"

#include "net/url_rules.h"

CredentialStore server_credentials;
CredentialStore ftp_credentials;

UserPassword& CredentialStore::of(const std::string& url) {
  const std::string origin = url_origin(url);
  std::lock_guard<std::mutex> guard(lock);
  return pairs[origin];
}

const UserPassword* CredentialStore::to_send(const std::string& url) const {
  const std::string origin = url_origin(url);
  // An empty origin would be a key shared by unrelated URLs, so nothing is sent for it.
  if (origin.empty())
    return nullptr;
  std::lock_guard<std::mutex> guard(lock);
  auto found = pairs.find(origin);
  return found != pairs.end() && found->second.complete() ? &found->second : nullptr;
}

void CredentialStore::clear() {
  std::lock_guard<std::mutex> guard(lock);
  pairs.clear();
}
