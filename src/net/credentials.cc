#include "net/credentials.h"

#include "net/url_rules.h"

CredentialStore server_credentials;
CredentialStore ftp_credentials;
SharedPair proxy_credentials;

SharedPair::Copy SharedPair::read() const {
  std::lock_guard<std::mutex> guard(lock_);
  return {pair_, version_};
}

int SharedPair::renew(unsigned seen, bool discard, const std::function<int(UserPassword&)>& ask) {
  std::lock_guard<std::mutex> asking(asking_);
  UserPassword edited;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (version_ != seen)
      return 0;
    if (discard)
      pair_ = UserPassword();
    edited = pair_;
  }
  // The prompt runs outside the pair's lock: streams go on sending the
  // current pair meanwhile.
  int answer = ask(edited);
  if (answer == 0) {
    std::lock_guard<std::mutex> guard(lock_);
    pair_ = edited;
    ++version_;
  }
  return answer;
}

void SharedPair::set(const UserPassword& pair) {
  std::lock_guard<std::mutex> guard(lock_);
  pair_ = pair;
  ++version_;
}

SharedPair& CredentialStore::of(const std::string& url) {
  const std::string origin = url_origin(url);
  std::lock_guard<std::mutex> guard(lock);
  return pairs[origin];
}

SharedPair::Copy CredentialStore::read(const std::string& url) const {
  const std::string origin = url_origin(url);
  if (origin.empty())
    return {};
  std::lock_guard<std::mutex> guard(lock);
  auto found = pairs.find(origin);
  return found != pairs.end() ? found->second.read() : SharedPair::Copy();
}

std::optional<UserPassword> CredentialStore::to_send(const std::string& url) const {
  UserPassword pair = read(url).pair;
  return pair.complete() ? std::optional<UserPassword>(pair) : std::nullopt;
}

void CredentialStore::clear() {
  std::lock_guard<std::mutex> guard(lock);
  pairs.clear();
}
