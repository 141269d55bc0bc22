// How the download step orders and paces its fetches: which archives may be
// fetched at once, how many fetches go to one server at a time, and how long
// a fetch that a busy server refused waits before it is tried again. No
// Win32 here (the header is part of the host build).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The file a relative cache path names, as Windows resolves it: '\' and '/'
// alike, repeated separators and "." parts dropped, the dots and spaces at
// the end of a part dropped, letters in one case (those of code page 1251).
// Where the key drops more than Windows does (the blanks at the end of a
// directory's name) it only keeps two fetches apart that could have run
// together.
std::string cache_file_key(const std::string& path);

// Jobs in rounds that may run at once: job i (of keys[i]) goes into round n
// when n jobs before it have its key, so that no two of a round share one.
// Each round lists its jobs in their order.
std::vector<std::vector<size_t>> rounds_by_key(const std::vector<std::string>& keys);

// The server a site URL is on, for its connection limit: scheme, host and
// port in lower case ("http://Mirror:8080/pub" -> "http://mirror:8080").
std::string server_of(const std::string& site_url);

// Refusals of one fetch by a busy server, one after the other, after which
// the fetch from that server fails.
constexpr int max_busy_refusals = 4;

// The wait in milliseconds before a fetch is tried again after its
// `refusals`-th refusal in a row (from 1): the server's Retry-After when it
// gave one (`retry_after_s`, -1 when not), else 1 s doubled for each
// refusal after the first; never more than `cap_ms`.
int busy_wait_ms(int refusals, int retry_after_s, int cap_ms);

// The fetches that may go to each server at once: at first `per_server`,
// lowered when a server refuses a fetch for want of room to the number of
// its other fetches then under way (at least 1).
class ServerSlots {
public:
  explicit ServerSlots(int per_server) : first_limit_(per_server < 1 ? 1 : per_server) {}
  ServerSlots(const ServerSlots&) = delete;
  ServerSlots& operator=(const ServerSlots&) = delete;

  // Waits until `server` has room for one more fetch, and takes it.
  void take(const std::string& server);
  void give_back(const std::string& server);
  // A fetch holding a slot of `server` was refused as busy: the server's new
  // limit.
  int refused(const std::string& server);

  int limit(const std::string& server) const;
  int under_way(const std::string& server) const;

private:
  struct Server {
    int limit;
    int under_way = 0;
  };
  Server& of(const std::string& server);

  const int first_limit_;
  mutable std::mutex lock_;
  std::condition_variable room_;
  std::map<std::string, Server> servers_;
};

// Holds a slot of a server for its life.
class ServerSlot {
public:
  ServerSlot(ServerSlots& slots, const std::string& server) : slots_(slots), server_(server) {
    slots_.take(server_);
  }
  ~ServerSlot() { slots_.give_back(server_); }
  ServerSlot(const ServerSlot&) = delete;
  ServerSlot& operator=(const ServerSlot&) = delete;

private:
  ServerSlots& slots_;
  const std::string server_;
};
