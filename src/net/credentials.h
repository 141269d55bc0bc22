// User names and passwords typed into the prompts for a web or FTP server.
// Each pair belongs to the origin (scheme, host and port) of the request that
// asked for it: it is kept, in memory only, for the rest of the run and sent
// with later requests to that origin, and never to another one (a redirect
// to another host starts without it and asks again there if that host asks).
// No Win32 here.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

struct UserPassword {
  std::optional<std::string> user, password;
  bool complete() const { return user && password; }
};

class CredentialStore {
public:
  // The pair of the origin of `url` (both absent when none was typed), to
  // fill in a prompt.
  UserPassword& of(const std::string& url);
  // The complete pair of the origin of `url`, or nullptr: what may be sent.
  const UserPassword* to_send(const std::string& url) const;
  void clear();

private:
  // Fetchers on several threads look pairs up (a pair, once made, stays
  // where it is).
  mutable std::mutex lock;
  std::map<std::string, UserPassword> pairs; // by url_origin
};

extern CredentialStore server_credentials; // after HTTP 401
extern CredentialStore ftp_credentials;    // after FTP 530 (or a proxy's 500 for ftp://)
