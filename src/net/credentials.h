// User names and passwords typed into the prompts: the proxy's one pair, and
// those of web and FTP servers. A server's pair belongs to the origin
// (scheme, host and port) of the request that asked for it: it is kept, in
// memory only, for the rest of the run and sent with later requests to that
// origin, and never to another one (a redirect to another host starts
// without it and asks again there if that host asks). No Win32 here.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

struct UserPassword {
  std::optional<std::string> user, password;
  bool complete() const { return user && password; }
};

// One pair shared by the streams of the run. A stream sends a copy of it,
// taken with its version; a stream whose copy was refused renews it. One
// renewal asks at a time, and none asks when the pair changed since the
// stream took its copy: the streams that waited for another's prompt use
// its answer.
class SharedPair {
public:
  struct Copy {
    UserPassword pair;
    unsigned version = 0;
  };
  Copy read() const;
  // `ask` edits the pair it is given (a copy of the current one, emptied
  // first when `discard`) and returns the prompt's answer; after 0 (OK)
  // that pair becomes the current one. Returns 0 at once, asking nothing,
  // when the pair is no longer the version `seen`.
  int renew(unsigned seen, bool discard, const std::function<int(UserPassword&)>& ask);
  void set(const UserPassword& pair);

private:
  mutable std::mutex lock_; // the pair and its version
  std::mutex asking_;       // one renewal at a time
  UserPassword pair_;
  unsigned version_ = 0;
};

class CredentialStore {
public:
  // The pair of the origin of `url`, to renew or set.
  SharedPair& of(const std::string& url);
  // A copy of the pair of the origin of `url` (empty, version 0, when none
  // was typed or the text has no origin).
  SharedPair::Copy read(const std::string& url) const;
  // The complete pair of the origin of `url`, if any: what may be sent.
  std::optional<UserPassword> to_send(const std::string& url) const;
  void clear();

private:
  mutable std::mutex lock;
  std::map<std::string, SharedPair> pairs; // by url_origin; a pair, once made, stays where it is
};

extern CredentialStore server_credentials; // after HTTP 401
extern CredentialStore ftp_credentials;    // after FTP 530 (or a proxy's 500 for ftp://)
extern SharedPair proxy_credentials;       // after HTTP 407
