#include "catalogue/frxpackage.h"

#include "streams/compress.h"
#include "streams/io_stream.h"

frxpackage::frxpackage(const std::string& package_name, int package_kind)
    : name_(package_name), kind_(package_kind) {}

frxpackage::frxpackage(const std::string& package_name, const std::string& archive_name,
                       const std::string& version, int package_status, int package_kind)
    : name_(package_name), installed_from_(archive_name), status_(package_status),
      kind_(package_kind) {
  set_version_text(version);
}

frxpackage::~frxpackage() {
  close_file_list();
}

void frxpackage::set_version_text(const std::string& text) {
  version_text_ = text;
  // "1.0-rc1-2" splits into "1.0-rc1" and "2"; a text without a dash gets release "0".
  size_t dash = text.rfind('-');
  if (dash == std::string::npos) {
    release_ = "0";
    vendor_version_ = text;
  } else {
    release_ = text.substr(dash + 1);
    vendor_version_ = text.substr(0, dash);
  }
}

std::string frxpackage::file_list_url() const {
  return "frxfile:///etc/setup/" + name_ + ".lst.gz";
}

void frxpackage::close_file_list() {
  delete file_list_;
  file_list_ = nullptr;
}

// A line of any length: member paths in the root may be far longer than
// MAX_PATH.
std::string frxpackage::read_line() {
  std::string line;
  if (!file_list_)
    return line;
  char byte;
  while (file_list_->read(&byte, 1) == 1 && byte != '\n')
    line += byte;
  if (file_list_->error())
    return std::string();
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

std::string frxpackage::first_file() {
  close_file_list();
  io_stream* raw = io_stream::open(file_list_url(), "rb");
  if (!raw)
    return std::string();
  // On success the reader owns the raw stream; on failure it is still owned here and has to be
  // deleted.
  file_list_ = compress::decompress(raw);
  if (!file_list_) {
    delete raw;
    return std::string();
  }
  return read_line();
}

std::string frxpackage::next_file() {
  return read_line();
}

void frxpackage::uninstall() {
  // Closed first, since Windows may refuse to remove a file that is still open.
  close_file_list();
  io_stream::remove(file_list_url());
}
