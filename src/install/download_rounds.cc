#include "install/download_rounds.h"

#include <algorithm>

#include "startup/text.h"

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The part as Windows keeps it: without the dots and spaces at its end.
void append_part(std::string& key, const std::string& path, size_t begin, size_t end) {
  while (end > begin && (path[end - 1] == '.' || path[end - 1] == ' '))
    --end;
  if (end == begin)
    return; // empty, ".", or only dots and spaces: no part of its own
  if (!key.empty())
    key += '/';
  for (size_t i = begin; i < end; ++i)
    key += fold_cp1251(path[i]);
}

} // namespace

std::string cache_file_key(const std::string& path) {
  std::string key;
  size_t begin = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !is_separator(path[i]))
      continue;
    append_part(key, path, begin, i);
    begin = i + 1;
  }
  return key;
}

std::vector<std::vector<size_t>> rounds_by_key(const std::vector<std::string>& keys) {
  std::vector<std::vector<size_t>> rounds;
  std::map<std::string, size_t> seen; // key: jobs with it so far
  for (size_t job = 0; job < keys.size(); ++job) {
    const size_t round = seen[keys[job]]++;
    if (round == rounds.size())
      rounds.emplace_back();
    rounds[round].push_back(job);
  }
  return rounds;
}

std::string server_of(const std::string& site_url) {
  const size_t scheme_end = site_url.find("://");
  const size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  std::string server = site_url.substr(0, site_url.find('/', host_start));
  for (char& c : server)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + ('a' - 'A'));
  return server;
}

int busy_wait_ms(int refusals, int retry_after_s, int cap_ms) {
  long long wait;
  if (retry_after_s >= 0)
    wait = retry_after_s * 1000LL;
  else
    wait = 1000LL << std::min(std::max(refusals, 1) - 1, 20);
  return static_cast<int>(std::min<long long>(wait, cap_ms));
}

ServerSlots::Server& ServerSlots::of(const std::string& server) {
  return servers_.emplace(server, Server{first_limit_}).first->second;
}

void ServerSlots::take(const std::string& server) {
  std::unique_lock<std::mutex> guard(lock_);
  Server& slots = of(server);
  room_.wait(guard, [&] { return slots.under_way < slots.limit; });
  ++slots.under_way;
}

void ServerSlots::give_back(const std::string& server) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    --of(server).under_way;
  }
  room_.notify_all();
}

int ServerSlots::refused(const std::string& server) {
  std::lock_guard<std::mutex> guard(lock_);
  Server& slots = of(server);
  slots.limit = std::max(1, std::min(slots.limit, slots.under_way - 1));
  return slots.limit;
}

int ServerSlots::limit(const std::string& server) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = servers_.find(server);
  return found == servers_.end() ? first_limit_ : found->second.limit;
}

int ServerSlots::under_way(const std::string& server) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = servers_.find(server);
  return found == servers_.end() ? 0 : found->second.under_way;
}
