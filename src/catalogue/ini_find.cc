#include "catalogue/ini_find.h"

#include <memory>
#include <stdexcept>

#include "catalogue/catalogue_gate.h"
#include "catalogue/ini_acquire.h"
#include "catalogue/ini_feedback.h"
#include "catalogue/ini_parse.h"
#include "catalogue/package_builder.h"
#include "startup/text.h"
#include "streams/io_stream.h"
#include "streams/url_escape.h"

namespace {

bool ends_with_separator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

} // namespace

// The base length counts the separator after the start path whether or not it was given: "C:\pkg"
// and "C:\pkg\" both yield 7.
IniParseFindVisitor::IniParseFindVisitor(IniDBBuilderPackage& builder, const std::string& local_dir,
                                         IniParseFeedback& feedback, CatalogueGate* gate)
    : builder_(builder), feedback_(feedback), gate_(gate),
      base_length_(local_dir.size() + (ends_with_separator(local_dir) ? 0 : 1)) {}

// `directory` must end with a separator, since its last character is dropped unseen. With a base
// length of 7, "C:\pkg\a%2fb\" leaves "a%2fb\" and yields "a/b", while "C:\pkg\" leaves nothing
// and yields ".".
std::string catalogue_site_of(const std::string& directory, size_t base_length) {
  std::string below = directory.size() > base_length ? directory.substr(base_length) : "";
  if (below.empty())
    return ".";
  below.pop_back(); // the separator
  return url_unescape(below);
}

// The catalogue's signature is the file beside it: its name with ".sig".
bool IniParseFindVisitor::admitted(const std::string& path, io_stream& catalogue) {
  const std::string signature_path = signature_file_name(path);
  // A signature file that cannot be opened is no error here: the gate gets a null signature and
  // decides.
  std::unique_ptr<io_stream> file(io_stream::open("file://" + signature_path, "rb"));
  std::unique_ptr<std::string> signature = file ? read_signature_file(*file) : nullptr;
  return gate_->admit(path, signature_path, catalogue, signature.get());
}

void IniParseFindVisitor::visit_file(const std::string& directory, const WIN32_FIND_DATAA& entry) {
  if (!caseequal(entry.cFileName, plain_catalogue_name()))
    return;
  const std::string path = directory + entry.cFileName;
  catalogue_name = path;
  std::unique_ptr<io_stream> stream(io_stream::open("file://" + path, "rb"));
  if (!stream)
    throw new std::runtime_error(
        "IniParseFindVisitor: failed to open ini file, which should never happen");
  feedback_.log_detail("Found ini file - " + path);
  feedback_.show_ini_name(path);
  if (gate_ && gate_->checks() && !admitted(path, *stream))
    return;
  builder_.catalogue_site = catalogue_site_of(directory, base_length_);
  builder_.catalogue_verified = gate_ && gate_->checks() && gate_->verified();
  init_catalogue_parse(stream.get(), &builder_, &feedback_);
  if (parse_catalogue() != 0 || parse_error_count > 0)
    feedback_.error(parse_error_text);
  else
    ++parsed_count;
  if (builder_.setup_timestamp > newest_timestamp) {
    newest_timestamp = builder_.setup_timestamp;
    newest_version = builder_.setup_version;
  }
}
