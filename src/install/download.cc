#include "install/download.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <vector>

#include "catalogue/filename.h"
#include "catalogue/package_db.h"
#include "catalogue/cache.h"
#include "install/fetch_streams.h"
#include "install/free_space.h"
#include "install/install.h"
#include "net/geturl.h"
#include "startup/exception.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/options.h"
#include "startup/state.h"
#include "streams/io_stream.h"
#include "streams/url_escape.h"
#include "dialog_ids.h"
#include "string_ids.h"

namespace {

// Every archive the choices need: of each chosen version that is picked, and
// of its source version when that is picked, in package list order.
void for_each_needed_archive(const std::function<void(PackageRecord&, packagesource&)>& visit) {
  PackageDatabase db;
  for (PackageRecord* pkg : db.packages) {
    const VersionRef& chosen = pkg->chosen;
    VersionRef source_version = chosen->source_version();
    bool source_picked = source_version && source_version->picked;
    if (!chosen->picked && !source_picked)
      continue;
    if (chosen->picked)
      for (packagesource& archive : chosen->archives)
        visit(*pkg, archive);
    if (source_picked)
      for (packagesource& archive : source_version->archives)
        visit(*pkg, archive);
  }
}

// Whether `archive` is in the cache; a corrupt copy ends the program with
// `shown` as the name in the message.
bool in_cache_or_fatal(Questions& questions, packagesource& archive, const std::string& shown) {
  try {
    return find_in_cache(archive);
  } catch (Exception* e) {
    if (e->error_code() != APPERR_CORRUPT_PACKAGE)
      throw;
    fatal(questions, BoxOwner::wizard, IDS_CORRUPT_PACKAGE, shown.c_str());
  }
}

// One copy of the archive from `url` into `tmp`, of the right size: true
// when it has come. A copy of the wrong size is deleted, unless its
// transfer broke off short of the end: that one is kept for the next
// attempt to continue (with `resume`).
bool fetch_copy(RunContext& run, const packagesource& archive, const std::string& url,
                const std::string& local, const std::string& tmp, bool resume, FileCopy& copy) {
  copy = FileCopy();
  if (get_url_to_file(run, url, tmp, archive.size, resume ? &copy : nullptr))
    return false;
  uint64_t actual = get_file_size("file://" + tmp);
  if (actual == archive.size)
    return true;
  log(LOG_NORMAL) << "Download " << local << " wrong size (" << actual << " actual vs "
                  << archive.size << " expected)" << end_entry;
  if (!(copy.broke_off && actual < archive.size))
    io_stream::remove("file://" + tmp);
  return false;
}

// Whether a copy whose start came from an earlier transfer matches the
// archive's digests (those the catalogue gives; none: its size decides).
bool resumed_copy_sound(Progress& progress, packagesource& archive, const std::string& tmp) {
  try {
    check_digests_at(progress, archive, "file://" + tmp);
    return true;
  } catch (Exception* e) {
    if (e->error_code() != APPERR_CORRUPT_PACKAGE && e->error_code() != APPERR_IO_ERROR)
      throw;
    delete e;
    return false;
  }
}

// Fetches the archive from `site` into `local` (a native path): true when
// the copy is complete and has been moved into place. A partial copy left
// by an earlier transfer is continued; when the whole then fails a digest
// it is deleted and fetched again from the start.
bool fetch_from_site(RunContext& run, packagesource& archive, const std::string& site,
                     const std::string& local) {
  io_stream::make_path(PATH_TO_FILE, "file://" + local);
  const std::string url = site + "/" + archive.canonical();
  const std::string tmp = local + ".tmp";
  FileCopy copy;
  if (!fetch_copy(run, archive, url, local, tmp, true, copy))
    return false;
  if (copy.resumed_from && !resumed_copy_sound(run.progress, archive, tmp)) {
    log(LOG_NORMAL) << "Download " << local << " resumed at byte " << copy.resumed_from
                    << " fails its digest: fetching it again whole" << end_entry;
    io_stream::remove("file://" + tmp);
    if (!fetch_copy(run, archive, url, local, tmp, false, copy))
      return false;
  }
  log(LOG_NORMAL) << "Downloaded " << local << end_entry;
  if (io_stream::exists("file://" + local))
    io_stream::remove("file://" + local);
  io_stream::move("file://" + tmp, "file://" + local);
  archive.set_cached("file://" + local);
  return true;
}

} // namespace

int download_archive(RunContext& run, packagesource& archive) {
  if (in_cache_or_fatal(run.questions, archive, archive.canonical()))
    return 0;
  // The path comes from a catalogue: it must not lead the copy elsewhere.
  std::string refusal = canonical_refusal(archive.canonical());
  if (!refusal.empty()) {
    log(LOG_NORMAL) << "Refused archive " << archive.canonical() << ": " << refusal << end_entry;
    return 1;
  }
  for (const std::string& site : archive.sites) {
    const std::string local = local_dir + "/" + url_escape(site) + "/" + archive.canonical();
    if (fetch_from_site(run, archive, site, local))
      return 0;
  }
  return 1;
}

namespace {

// The archives in rounds that may run at once: an archive whose cache path
// (compared without regard to case) is also another's waits for the next
// round, so that no two fetches write the same file.
std::vector<std::vector<packagesource*>> fetch_rounds(const std::vector<packagesource*>& all) {
  std::vector<std::vector<packagesource*>> rounds;
  std::map<std::string, size_t> seen; // lower-case canonical path: rounds it is in
  for (packagesource* archive : all) {
    std::string key = archive->canonical();
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t round = seen[key]++;
    if (round == rounds.size())
      rounds.emplace_back();
    rounds[round].push_back(archive);
  }
  return rounds;
}

// Fetches `archives` on up to `streams` streams: the number that no site
// delivered. Each archive's log lines are one block, in the order the
// fetches end; the prompts of the fetches come one at a time.
int download_in_streams(RunContext& run, const std::vector<packagesource*>& archives, int streams) {
  StreamDisplay display(run.progress, streams);
  SerialQuestions questions(run.questions);
  std::atomic<int> errors{0};
  for (const std::vector<packagesource*>& round : fetch_rounds(archives))
    run_in_streams(streams, round.size(), [&](int stream, size_t job) {
      RunContext fetch{display.of(stream), questions, run.state};
      LogBlock lines(LogSingleton::get_instance());
      errors += download_archive(fetch, *round[job]);
      display.ended(stream, &lines);
    });
  return errors;
}

} // namespace

int download_chosen_archives(RunContext& run) {
  RunState& state = run.state;
  state.download_total = 0;
  state.download_done = 0;
  std::vector<packagesource*> missing;
  for_each_needed_archive([&](PackageRecord& pkg, packagesource& archive) {
    if (!in_cache_or_fatal(run.questions, archive, pkg.name) &&
        canonical_is_safe(archive.canonical())) {
      state.download_total += archive.size;
      missing.push_back(&archive);
    }
  });
  require_download_space(run, missing);

  state.download_errors = 0;
  const int streams = ConnectionsOption;
  if (streams <= 1) {
    // One at a time on this thread, as the archives come.
    for_each_needed_archive([&](PackageRecord&, packagesource& archive) {
      state.download_errors += download_archive(run, archive);
    });
  } else {
    std::vector<packagesource*> archives;
    for_each_needed_archive(
        [&](PackageRecord&, packagesource& archive) { archives.push_back(&archive); });
    state.download_errors = download_in_streams(run, archives, streams);
  }

  if (state.download_errors > 0 &&
      yesno(run.questions, BoxOwner::wizard, IDS_DOWNLOAD_INCOMPLETE) == IDYES)
    return IDD_SITE;
  if (source != SOURCE_DOWNLOAD)
    return IDD_INSTALL;
  if (state.download_errors > 0)
    exit_msg = IDS_DOWNLOAD_INCOMPLETE;
  else if (!unattended_mode)
    exit_msg = IDS_DOWNLOAD_COMPLETE;
  return IDD_DESKTOP;
}
