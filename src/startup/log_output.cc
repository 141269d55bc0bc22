#include "startup/log_output.h"

#include <sys/stat.h>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// An overwritten file's old content is kept up to this size only; a larger
// one is not put back.
const long max_kept_content = 16L << 20;
const size_t buffer_size = 64 * 1024;

bool is_directory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool make_directory(const std::string& path) {
#ifdef _WIN32
  return _mkdir(path.c_str()) == 0;
#else
  return mkdir(path.c_str(), 0777) == 0;
#endif
}

void remove_directory(const std::string& path) {
#ifdef _WIN32
  _rmdir(path.c_str());
#else
  rmdir(path.c_str());
#endif
}

bool cut_file(const std::string& path, long size) {
#ifdef _WIN32
  int fd = _open(path.c_str(), _O_WRONLY | _O_BINARY);
  if (fd < 0)
    return false;
  bool cut = _chsize(fd, size) == 0;
  _close(fd);
  return cut;
#else
  return truncate(path.c_str(), size) == 0;
#endif
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Where the parent directories of `path` may start: past a drive letter
// and past leading separators (the root, or the server of a share).
size_t first_part(const std::string& path) {
  size_t at = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  while (at < path.size() && is_separator(path[at]))
    ++at;
  return at;
}

std::string read_whole(const std::string& path, long size) {
  std::string content;
  FILE* in = fopen(path.c_str(), "rb");
  if (!in)
    return content;
  content.resize(static_cast<size_t>(size));
  content.resize(fread(&content[0], 1, content.size(), in));
  fclose(in);
  return content;
}

} // namespace

bool LogOutput::open(const std::string& name, bool append) {
  close();
  name_ = name;
  append_ = append;
  made_dirs_.clear();
  old_content_.clear();
  for (size_t at = first_part(name); at < name.size(); ++at) {
    if (!is_separator(name[at]) || is_separator(name[at - 1]))
      continue;
    std::string parent = name.substr(0, at);
    if (!is_directory(parent) && make_directory(parent))
      made_dirs_.push_back(parent);
  }
  struct stat info;
  existed_ = stat(name.c_str(), &info) == 0;
  old_size_ = existed_ ? static_cast<long>(info.st_size) : 0;
  if (existed_ && !append && old_size_ <= max_kept_content)
    old_content_ = read_whole(name, old_size_);
  file_ = fopen(name.c_str(), append ? "at" : "wt");
  if (!file_) {
    remove_made_dirs();
    return false;
  }
  setvbuf(file_, nullptr, _IOFBF, buffer_size);
  return true;
}

void LogOutput::write(const char* text, size_t size) {
  if (file_ && size)
    fwrite(text, 1, size, file_);
}

void LogOutput::flush() {
  if (file_)
    fflush(file_);
}

void LogOutput::close() {
  if (file_)
    fclose(file_);
  file_ = nullptr;
}

void LogOutput::undo() {
  if (!file_)
    return;
  close();
  if (existed_ && append_) {
    cut_file(name_, old_size_);
  } else if (existed_ && static_cast<long>(old_content_.size()) == old_size_) {
    FILE* out = fopen(name_.c_str(), "wb");
    if (out) {
      fwrite(old_content_.data(), 1, old_content_.size(), out);
      fclose(out);
    }
  } else {
    remove(name_.c_str());
  }
  old_content_.clear();
  remove_made_dirs();
}

void LogOutput::remove_made_dirs() {
  for (auto dir = made_dirs_.rbegin(); dir != made_dirs_.rend(); ++dir)
    remove_directory(*dir);
  made_dirs_.clear();
}
