#include "catalogue/ini_acquire.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "catalogue/ini_find.h"
#include "catalogue/ini_parse.h"
#include "catalogue/package_builder.h"
#include "catalogue/package_db.h"
#include "catalogue/parse_feedback.h"
#include "catalogue/cache.h"
#include "catalogue/cache_index.h"
#include "catalogue/catalogue_gate.h"
#include "net/fetch_cause.h"
#include "net/geturl.h"
#include "net/netio.h"
#include "net/site.h"
#include "startup/exception.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/options.h"
#include "startup/state.h"
#include "streams/compress.h"
#include "streams/io_stream_memory.h"
#include "streams/url_escape.h"
#include "streams/version_compare.h"
#include "string_ids.h"

namespace {

const char* const timestamp_url = "frxfile:///etc/setup/timestamp";

// Only `whole` gives a usable catalogue. The other two differ in the log line alone, as both make
// the caller go on to the plain form.
enum class Unpacked { whole, damaged, too_large };

// Copies the uncompressed catalogue from `reader`, at most
// max_memory_fetch_size bytes of it: a small stream can expand to far more
// than memory holds.
Unpacked copy_bounded(io_stream* reader, io_stream* catalogue) {
  char block[16384];
  int64_t total = 0;
  for (;;) {
    ssize_t count = reader->read(block, sizeof block);
    // The end of the data and a failed read both stop the loop; the reader's error state tells
    // them apart.
    if (count <= 0)
      return reader->error() == 0 ? Unpacked::whole : Unpacked::damaged;
    // Tested before the write, so the copy in memory never grows past the limit; a catalogue of
    // exactly the limit still passes.
    if (total + count > max_memory_fetch_size)
      return Unpacked::too_large;
    if (catalogue->write(block, count) != count)
      return Unpacked::damaged;
    total += count;
  }
}

// The catalogue in `fetched` (taken over) uncompressed into memory, or
// nullptr when it does not decompress whole or is too large.
std::unique_ptr<io_stream> uncompress(io_stream_memory* fetched) {
  // Held here until the reader exists, because decompress takes the stream over only when it
  // succeeds. Without a reader it is freed on return.
  std::unique_ptr<io_stream> original(fetched);
  std::unique_ptr<compress> reader(compress::decompress(original.get()));
  if (!reader)
    return nullptr;
  original.release(); // the reader owns it now
  std::unique_ptr<io_stream> catalogue(new io_stream_memory);
  // A damaged stream ends the copy early like a cut one: both count.
  switch (copy_bounded(reader.get(), catalogue.get())) {
  case Unpacked::whole:
    // The copy leaves the position at the end, while the next user expects to read from the start.
    catalogue->seek(0, SEEK_SET);
    return catalogue;
  case Unpacked::damaged:
    log(LOG_NORMAL) << "Warning: Problem encountered while uncompressing " << catalogue_name
                    << " - possibly truncated or corrupt bzip2 file.  Retrying with "
                       "uncompressed version."
                    << end_entry;
    break;
  case Unpacked::too_large:
    log(LOG_NORMAL) << "Warning: Problem encountered while uncompressing " << catalogue_name
                    << " - it uncompresses to more than the limit of " << max_memory_fetch_size
                    << " bytes.  Retrying with uncompressed version." << end_entry;
    break;
  }
  return nullptr;
}

// Note 104 about a site whose catalogue could not be fetched, with the
// cause of the last fetch and what to do; its log line is the note's text.
// Neither shows the password of a site's user:password@ part.
void note_missing_catalogue(RunContext& run, const std::string& base, const FetchCause& why) {
  const CauseText cause = explain(why);
  const std::string logged =
      string_text(IDS_SETUPINI_MISSING, plain_catalogue_name(), masked_url(base).c_str());
  const std::string shown = logged + explanation_lines(cause.reason, cause.advice);
  explained_box(run.questions, BoxOwner::wizard, "note", box::ok, IDS_SETUPINI_MISSING, logged,
                shown);
}

// The site's catalogue, compressed form first; nullptr after note 104.
std::unique_ptr<io_stream> fetch_catalogue(RunContext& run, const std::string& base,
                                           CatalogueFetch fetch) {
  catalogue_name = base + "/" + compressed_catalogue_name();
  std::unique_ptr<io_stream> catalogue;
  FetchCause why;
  if (io_stream_memory* fetched = fetch(run, catalogue_name, &why))
    catalogue = uncompress(fetched);
  if (catalogue)
    return catalogue;
  catalogue_name = base + "/" + plain_catalogue_name();
  catalogue.reset(fetch(run, catalogue_name, &why));
  if (!catalogue)
    note_missing_catalogue(run, base, why);
  return catalogue;
}

// The text of the site's signature file, nullptr when it has none.
std::unique_ptr<std::string> fetch_signature(RunContext& run, const std::string& url,
                                             CatalogueFetch fetch) {
  std::unique_ptr<io_stream> fetched(fetch(run, url, nullptr));
  return fetched ? read_signature_file(*fetched) : nullptr;
}

// <local_dir>/<escaped site>/setup.ini; a copy that fails is removed.
bool store_local_copy(const std::string& url, io_stream& catalogue) {
  io_stream::make_path(PATH_TO_FILE, url);
  std::unique_ptr<io_stream> copy(io_stream::open(url, "wb"));
  if (!copy)
    return false;
  // The parser has been through this stream already, so it is rewound before the copy.
  catalogue.seek(0, SEEK_SET);
  if (io_stream::copy(&catalogue, copy.get()) != 0) {
    // Closes the file before it is removed, as Windows may not remove an open one.
    copy.reset();
    io_stream::remove(url);
    return false;
  }
  return true;
}

// The signature file beside the copy, read back with it by a local install;
// an unsigned catalogue (let through by --allow-unsigned, or read by a
// keyless run) leaves none, so that no stale signature stands beside it.
// Without its signature the copy is not kept either.
void store_signature(const std::string& catalogue_url, const std::string* signature) {
  const std::string url = signature_file_name(catalogue_url);
  io_stream::remove(url);
  if (!signature)
    return;
  std::unique_ptr<io_stream> copy(io_stream::open(url, "wb"));
  // A short write counts as a failure: part of a signature left on disk would later be read as
  // malformed.
  if (copy && copy->write(signature->data(), signature->size()) == ssize_t(signature->size()))
    return;
  copy.reset();
  io_stream::remove(url);
  io_stream::remove(catalogue_url);
}

void keep_local_copy(const CatalogueGate& gate, const std::string& base, io_stream& catalogue,
                     const std::string* signature) {
  const std::string url =
      "file://" + local_dir + "/" + url_escape(base) + "/" + plain_catalogue_name();
  if (store_local_copy(url, catalogue))
    store_signature(url, gate.checks() ? signature : nullptr);
}

uint32_t read_timestamp_file();

// What a site's verified catalogue is held to: the root's last timestamp
// as this run first found it, before any catalogue of the run (an earlier
// pass, the wizard gone back) was written there.
CatalogueAgeRules site_age_rules(RunState& run) {
  if (!run.root_timestamp_at_start)
    run.root_timestamp_at_start = read_timestamp_file();
  CatalogueAgeRules rules;
  rules.root_timestamp = *run.root_timestamp_at_start;
  rules.max_age_days = trusted_keys.max_age_days;
  rules.allow_older = AllowOlderCatalogueOption;
  return rules;
}

void take_newest(RunState& run, const IniDBBuilderPackage& builder) {
  // Timestamp and version change together, so they belong to the same catalogue. With stamps 100,
  // 300 and 200 the second one stays; on a tie the earlier one does.
  if (builder.setup_timestamp > run.newest_setup_timestamp) {
    run.newest_setup_timestamp = builder.setup_timestamp;
    run.newest_setup_version = builder.setup_version;
  }
}

uint32_t read_timestamp_file() {
  std::unique_ptr<io_stream> stream(io_stream::open(timestamp_url, "rt"));
  if (!stream)
    return 0;
  // At most 19 of the 20 zeroed bytes are filled, so the text stays zero-terminated for sscanf. A
  // result of 0 stands for no timestamp, whether the file is absent or holds no number.
  char text[20] = {};
  unsigned value = 0;
  if (stream->read(text, 19) > 0 && sscanf(text, "%u", &value) == 1)
    return value;
  return 0;
}

void write_timestamp_file(uint32_t value) {
  if (DryRunOption)
    return; // a dry run leaves the root as it was (also not made here)
  std::unique_ptr<io_stream> stream(io_stream::open(timestamp_url, "wt"));
  if (!stream)
    return;
  const std::string text = std::to_string(value);
  stream->write(text.data(), text.size());
}

void reset_progress_texts(Progress& progress) {
  progress.set_text2("");
  progress.set_text3("");
  progress.set_text4("Progress:");
}

void record_cached(std::vector<PackageRecord*>& records, CacheIndex& index) {
  for (PackageRecord* record : records)
    for (const VersionRef& version : record->versions)
      for (packagesource& archive : version->archives) {
        // Caught for each archive, so that one unusable copy does not end the look-ups for the
        // rest; an error with another code goes on to the caller.
        try {
          find_in_cache(archive, &index);
        } catch (Exception* e) {
          if (e->error_code() != APPERR_CORRUPT_PACKAGE)
            throw;
          // A copy of the wrong size is not used; the version stays out of reach.
          log(LOG_NORMAL) << e->what() << end_entry;
        }
      }
}

} // namespace

const char* compressed_catalogue_name() {
  return test_mode ? "setup_test.bz2" : "setup.ini.bz2";
}

const char* plain_catalogue_name() {
  return test_mode ? "setup_test.ini" : "setup.ini";
}

int fetch_site_catalogues(RunContext& run, CatalogueFetch fetch) {
  reset_progress_texts(run.progress);
  RunParseFeedback feedback(run);
  int parsed = 0;
  CatalogueGate gate(run);
  const CatalogueAgeRules age_rules =
      gate.checks() ? site_age_rules(run.state) : CatalogueAgeRules();
  {
    IniDBBuilderPackage builder(feedback);
    for (const MirrorSite& site : selected_sites) {
      const std::string& base = site.url;
      std::unique_ptr<io_stream> catalogue = fetch_catalogue(run, base, fetch);
      if (!catalogue)
        continue;
      std::unique_ptr<std::string> signature;
      if (gate.checks()) {
        const std::string signature_url = base + "/" + signature_file_name(plain_catalogue_name());
        signature = fetch_signature(run, signature_url, fetch);
        if (!gate.admit(catalogue_name, signature_url, *catalogue, signature.get()) ||
            !gate.admit_age(catalogue_name, signature_url, *catalogue, age_rules, time(nullptr)))
          continue;
      }
      builder.catalogue_verified = gate.checks() && gate.verified();
      run.progress.set_text1("Parsing ini file \"" + catalogue_name + "\"");
      builder.catalogue_site = base;
      init_catalogue_parse(catalogue.get(), &builder, &feedback);
      if (parse_catalogue() != 0 || parse_error_count > 0) {
        plain_box(run.questions, BoxOwner::none, parse_error_text, "Parse Errors", MB_OK);
      } else {
        keep_local_copy(gate, base, *catalogue, signature.get());
        ++parsed;
      }
      take_newest(run.state, builder);
    }
  }
  run.progress.set_text4("Package:");
  return parsed;
}

int search_local_directory(RunContext& run, CacheIndex* index) {
  reset_progress_texts(run.progress);
  RunParseFeedback feedback(run);
  int parsed = 0;
  {
    IniDBBuilderPackage builder(feedback);
    CatalogueGate gate(run);
    // The visitor gets the gate because catalogues are found one by one during the walk and each
    // has to be checked then.
    IniParseFindVisitor visitor(builder, local_dir, feedback, &gate);
    if (index) {
      // The feed stands between the walker and the visitor, so one walk serves both the index and
      // the search for catalogues.
      CacheIndexFeed feed(*index, visitor);
      DirWalker(local_dir).accept(feed);
    } else {
      DirWalker(local_dir).accept(visitor);
    }
    // Copied inside the block, because the visitor holding these results is gone after it.
    run.state.newest_setup_timestamp = visitor.newest_timestamp;
    run.state.newest_setup_version = visitor.newest_version;
    parsed = visitor.parsed_count;
  }
  run.progress.set_text4("Package:");
  return parsed;
}

void check_timestamp_and_version(RunContext& run) {
  const uint32_t newest = run.state.newest_setup_timestamp;
  const std::string& version = run.state.newest_setup_version;
  if (!DryRunOption)
    io_stream::make_path(PATH_TO_DIR, "frxfile:///etc/setup");
  uint32_t old = read_timestamp_file();
  if (old != 0 && newest != 0 && old > newest)
    log(LOG_NORMAL) << "found older setup.ini file, proceeding anyways." << end_entry;
  if (newest != 0)
    write_timestamp_file(newest);
  debug_print(".ini setup_version is %s, our setup_version is %s",
              version.empty() ? "(null)" : version.c_str(), setup_version);
  if (!version.empty() && version_compare(setup_version, version) < 0)
    note(run.questions, BoxOwner::wizard, IDS_OLD_SETUP_VERSION, setup_version, version.c_str());
}

void record_cached_archives(CacheIndex& index) {
  PackageDatabase db;
  record_cached(db.packages, index);
  record_cached(db.source_packages, index);
}

// Returns 1 when at least one catalogue was parsed, otherwise 0. The steps build on each other:
// the catalogues fill the package database, the cache look-ups go through its records, and the
// choices are prepared last.
int acquire_catalogues(RunContext& run, CatalogueFetch fetch) {
  // The walk that finds the catalogues lists the directories for the cache
  // look-ups too.
  CacheIndex index(local_dir);
  int parsed = source == SOURCE_LOCALDIR ? search_local_directory(run, &index)
                                         : fetch_site_catalogues(run, fetch);
  // Written on success too, so that a failure from an earlier try does not remain set.
  run.state.catalogue_failed = parsed == 0;
  if (parsed == 0)
    return 0;
  check_timestamp_and_version(run);
  // Only the local search fills the index; after a fetch from sites it has been given no
  // directories to look in.
  if (source == SOURCE_LOCALDIR)
    record_cached_archives(index);
  PackageDatabase().prepare_choices();
  return 1;
}

// Reading the flag also clears it, so one failure is reported once and a second call gives false.
bool take_catalogue_failure(RunState& run) {
  bool failed = run.catalogue_failed;
  run.catalogue_failed = false;
  return failed;
}
