#include "install/download.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "catalogue/filename.h"
#include "catalogue/package_db.h"
#include "catalogue/cache.h"
#include "install/download_rounds.h"
#include "install/fetch_streams.h"
#include "install/free_space.h"
#include "install/install.h"
#include "install/plan.h"
#include "install/report.h"
#include "net/geturl.h"
#include "net/line_socket.h"
#include "net/netio.h"
#include "net/site.h"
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

// Why the last fetch of this thread's archive failed, where the download
// itself decides it (the fetchers' own reasons are in the log).
thread_local std::string fetch_failure;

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

// Fatal box 119 about a copy in the cache of the wrong size: the file, its
// site, the two sizes and what to do; its log line is the text it always
// was.
[[noreturn]] void fatal_corrupt_copy(Questions& questions, const packagesource& archive,
                                     const std::string& name, const CorruptCopy& copy) {
  const std::string text = string_text(IDS_CORRUPT_PACKAGE, name.c_str());
  const std::string site = site_of_copy(archive, copy.url);
  const std::string reason = string_text(IDS_CAUSE_CACHED_SIZE, std::to_string(copy.size).c_str(),
                                         std::to_string(archive.size).c_str());
  const std::string shown =
      text + "\n" +
      string_text(IDS_COPY_WHERE, native_path_of(copy.url).c_str(),
                  site.empty() ? load_string(IDS_SITE_LOCAL).c_str() : masked_url(site).c_str()) +
      explanation_lines(reason, load_string(IDS_ADVICE_CACHED));
  explained_box(questions, BoxOwner::wizard, "fatal", box::ok, IDS_CORRUPT_PACKAGE, text, shown);
  LogSingleton::get_instance().exit(1);
  std::exit(1); // not reached: the log's exit never returns
}

// Whether `archive` is in the cache; a corrupt copy ends the program with
// `shown` as the name in the message.
bool in_cache_or_fatal(Questions& questions, packagesource& archive, const std::string& shown) {
  try {
    return find_in_cache(archive);
  } catch (CorruptCopy* e) {
    fatal_corrupt_copy(questions, archive, shown, *e);
  }
}

// One copy of the archive from `url` into `tmp`, of the right size: true
// when it has come. A copy of the wrong size is deleted, unless its
// transfer broke off short of the end: that one is kept for the next
// attempt to continue (with `resume`). A server's refusal for want of room
// is told in `busy`, the cause of a failure in `why`.
bool fetch_copy(RunContext& run, const packagesource& archive, const std::string& url,
                const std::string& local, const std::string& tmp, bool resume, FileCopy& copy,
                ArchiveCount& count, ServerBusy& busy, FetchCause& why) {
  copy = FileCopy();
  why = FetchCause();
  if (get_url_to_file(run, url, tmp, archive.size, resume ? &copy : nullptr, &count, &busy, &why)) {
    fetch_failure = "the fetch failed";
    return false;
  }
  uint64_t actual = get_file_size("file://" + tmp);
  if (actual == archive.size)
    return true;
  log(LOG_NORMAL) << "Download " << local << " wrong size (" << actual << " actual vs "
                  << archive.size << " expected)" << end_entry;
  fetch_failure = "wrong size (" + std::to_string(actual) + " actual vs " +
                  std::to_string(archive.size) + " expected)";
  // A transfer that broke off says so (or why: too slow); a whole one that
  // was not the archive gives both sizes.
  if (!why.known() && copy.broke_off)
    why = cause_of(FetchCause::broke_off);
  if (!why.known()) {
    why = cause_of(FetchCause::wrong_size);
    why.received = static_cast<long long>(actual);
    why.expected = static_cast<long long>(archive.size);
  }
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
bool fetch_from_site(RunContext& run, packagesource& archive, const std::string& url,
                     const std::string& local, ArchiveCount& count, ServerBusy& busy,
                     FetchCause& why) {
  io_stream::make_path(PATH_TO_FILE, "file://" + local);
  const std::string tmp = local + ".tmp";
  FileCopy copy;
  if (!fetch_copy(run, archive, url, local, tmp, true, copy, count, busy, why))
    return false;
  if (copy.resumed_from && !resumed_copy_sound(run.progress, archive, tmp)) {
    log(LOG_NORMAL) << "Download " << local << " resumed at byte " << copy.resumed_from
                    << " fails its digest: fetching it again whole" << end_entry;
    io_stream::remove("file://" + tmp);
    if (!fetch_copy(run, archive, url, local, tmp, false, copy, count, busy, why))
      return false;
  }
  log(LOG_NORMAL) << "Downloaded " << local << end_entry;
  if (io_stream::exists("file://" + local))
    io_stream::remove("file://" + local);
  io_stream::move("file://" + tmp, "file://" + local);
  archive.set_cached("file://" + local);
  return true;
}

// Fetches the archive from `site` on one of its server's slots; a server
// that refuses it for want of room gets it again after a wait (its Retry-
// After, within the socket time limit), on no more connections than it
// then had room for. After max_busy_refusals in a row the fetch fails.
bool fetch_paced(RunContext& run, packagesource& archive, const std::string& site,
                 const std::string& local, ServerSlots& slots, ArchiveCount& count,
                 FetchCause& why) {
  const std::string url = site + "/" + archive.canonical();
  const std::string server = server_of(site);
  for (int refusals = 1;; ++refusals) {
    ServerBusy busy;
    int limit;
    {
      ServerSlot slot(slots, server);
      if (fetch_from_site(run, archive, url, local, count, busy, why))
        return true;
      if (!busy.refused)
        return false;
      limit = slots.refused(server);
    }
    if (refusals == max_busy_refusals) {
      log(LOG_NORMAL) << "Download " << local << " failed: " << server << " refused " << refusals
                      << " times in a row as busy" << end_entry;
      fetch_failure = "refused " + std::to_string(refusals) + " times in a row as busy";
      return false;
    }
    const int wait = busy_wait_ms(refusals, busy.retry_after_s, socket_time_limit_ms);
    log(LOG_NORMAL) << "Server busy: " << masked_url(url) << " (retry after " << (wait + 999) / 1000
                    << " s, on at most " << limit << " connections to " << server << ")"
                    << end_entry;
    run.progress.set_text3("Server busy: retrying in " + std::to_string((wait + 999) / 1000) +
                           " s");
    Sleep(static_cast<DWORD>(wait));
  }
}

// The last part of an archive's path: what the fetch lists show.
std::string archive_file_name(const std::string& canonical) {
  size_t slash = canonical.find_last_of('/');
  return slash == std::string::npos ? canonical : canonical.substr(slash + 1);
}

// Whether `site` is one of the sites chosen for this pass: a catalogue read
// from a site the user has since deselected still names it.
bool chosen_site(const std::string& site) {
  for (const MirrorSite& chosen : selected_sites)
    if (strcasecmp(chosen.url.c_str(), site.c_str()) == 0)
      return true;
  return false;
}

} // namespace

int download_archive(RunContext& run, packagesource& archive, ServerSlots* slots,
                     std::vector<DownloadAttempt>* attempts) {
  if (in_cache_or_fatal(run.questions, archive, archive.canonical()))
    return 0;
  // The path comes from a catalogue: it must not lead the copy elsewhere.
  const std::string name = archive_file_name(archive.canonical());
  run.progress.fetch_started(0, name, static_cast<long long>(archive.size));
  std::string refusal = canonical_refusal(archive.canonical());
  if (!refusal.empty()) {
    log(LOG_NORMAL) << "Refused archive " << archive.canonical() << ": " << refusal << end_entry;
    report_archive_failed(archive.canonical(), "refused: " + refusal,
                          string_text(IDS_SHOWN_PATH_REFUSED, refusal.c_str()));
    run.progress.fetch_ended(0, "refused: " + refusal);
    return 1;
  }
  // Bar 2 counts the archive once, whichever of its fetches brings it.
  ArchiveCount count(run.state, archive.size);
  ServerSlots own_slots(1);
  std::string tried;       // the sites that failed it, and why
  std::string tried_shown; // the same in the pages' language
  fetch_failure.clear();
  for (const std::string& site : archive.sites) {
    if (!chosen_site(site))
      continue;
    const std::string local = local_dir + "/" + url_escape(site) + "/" + archive.canonical();
    FetchCause why;
    if (fetch_paced(run, archive, site, local, slots ? *slots : own_slots, count, why)) {
      run.progress.fetch_ended(0, "");
      return 0;
    }
    if (attempts)
      attempts->push_back({site, why});
    tried += (tried.empty() ? "" : "; ") + site + ": " + fetch_failure;
    tried_shown +=
        (tried_shown.empty() ? "" : "; ") +
        string_text(IDS_SHOWN_SITE_FAILED, masked_url(site).c_str(), explain(why).reason.c_str());
  }
  const std::string failure =
      tried.empty() ? "no chosen site lists it" : "not delivered by " + tried;
  report_archive_failed(archive.canonical(), failure,
                        tried.empty() ? load_string(IDS_SHOWN_NO_SITE) : tried_shown);
  run.progress.fetch_ended(0, failure);
  return 1;
}

namespace {

// The archives in rounds that may run at once: an archive whose cache path
// names the file of another's waits for the next round, so that no two
// fetches write the same file.
std::vector<std::vector<packagesource*>> fetch_rounds(const std::vector<packagesource*>& all) {
  std::vector<std::string> keys;
  keys.reserve(all.size());
  for (packagesource* archive : all)
    keys.push_back(cache_file_key(archive->canonical()));
  std::vector<std::vector<packagesource*>> rounds;
  for (const std::vector<size_t>& jobs : rounds_by_key(keys)) {
    rounds.emplace_back();
    for (size_t job : jobs)
      rounds.back().push_back(all[job]);
  }
  return rounds;
}

// The archives no site delivered, each with its package ("name version")
// and the sites that failed, in the order the fetches ended.
class NotDownloaded {
public:
  void add(const std::string& package, const packagesource& archive,
           std::vector<DownloadAttempt> attempts) {
    std::lock_guard<std::mutex> guard(lock_);
    items_.push_back({package, &archive, std::move(attempts)});
  }
  // The lines box 116 adds: each failed fetch with its cause, then the advice.
  std::string explanation() const;

private:
  struct Item {
    std::string package;
    const packagesource* archive;
    std::vector<DownloadAttempt> attempts;
  };
  std::mutex lock_;
  std::vector<Item> items_;
};

std::string file_name_of(const std::string& canonical) {
  const size_t slash = canonical.rfind('/');
  return slash == std::string::npos ? canonical : canonical.substr(slash + 1);
}

// At most this many fetches are listed; the rest are counted.
constexpr int most_listed = 6;

std::string NotDownloaded::explanation() const {
  std::string lines = "\n\n" + load_string(IDS_NOT_DOWNLOADED);
  // Advice beyond another site (which Yes offers): the proxy settings, the
  // network, the credentials; each once.
  const std::string site_only[] = {load_string(IDS_ADVICE_OTHER_SITE),
                                   load_string(IDS_ADVICE_MISSING)};
  std::vector<std::string> advice;
  int listed = 0, more = 0;
  for (const Item& item : items_) {
    std::vector<DownloadAttempt> attempts = item.attempts;
    if (attempts.empty()) // no chosen site has it, or its path was refused
      attempts.push_back({"-", FetchCause()});
    for (const DownloadAttempt& attempt : attempts) {
      if (listed == most_listed) {
        ++more;
        continue;
      }
      ++listed;
      const std::string file = file_name_of(item.archive->canonical());
      const CauseText why = explain(attempt.cause);
      lines += "\n" + string_text(IDS_NOT_DOWNLOADED_ITEM, item.package.c_str(), file.c_str(),
                                  masked_url(attempt.site).c_str(), why.reason.c_str());
      if (why.advice != site_only[0] && why.advice != site_only[1] &&
          std::find(advice.begin(), advice.end(), why.advice) == advice.end())
        advice.push_back(why.advice);
    }
  }
  if (more)
    lines += "\n" + string_text(IDS_MORE_NOT_DOWNLOADED, more);
  lines += "\n";
  for (const std::string& line : advice)
    lines += "\n" + line;
  return lines + "\n" + load_string(IDS_ADVICE_DOWNLOAD);
}

// Fetches `archives` on up to `streams` streams, and as many to one server
// as it has room for: the number that no site delivered. Each archive's log
// lines are one block, in the order the fetches end; the prompts of the
// fetches come one at a time.
int download_in_streams(RunContext& run, const std::vector<packagesource*>& archives, int streams,
                        const std::unordered_map<const packagesource*, std::string>& packages,
                        NotDownloaded& failed) {
  StreamDisplay display(run.progress, streams);
  SerialQuestions questions(run.questions);
  ServerSlots slots(streams);
  std::atomic<int> errors{0};
  for (const std::vector<packagesource*>& round : fetch_rounds(archives))
    run_in_streams(streams, round.size(), [&](int stream, size_t job) {
      RunContext fetch{display.of(stream), questions, run.state};
      LogBlock lines(LogSingleton::get_instance());
      std::vector<DownloadAttempt> attempts;
      if (download_archive(fetch, *round[job], &slots, &attempts)) {
        ++errors;
        failed.add(packages.at(round[job]), *round[job], std::move(attempts));
      }
      display.ended(stream, &lines);
    });
  return errors;
}

std::string package_label(const PackageRecord& pkg) {
  return pkg.name + " " + pkg.chosen->version_text();
}

// Box 116 after a download pass that left archives out; its log line is the
// text it always was.
int ask_retry(RunContext& run, const NotDownloaded& failed) {
  const std::string text = load_string(IDS_DOWNLOAD_INCOMPLETE);
  return explained_box(run.questions, BoxOwner::wizard, "yesno", box::yes_no,
                       IDS_DOWNLOAD_INCOMPLETE, text, text + failed.explanation());
}

} // namespace

int download_chosen_archives(RunContext& run) {
  // The plan the step works through, for the log, the report and the
  // summaries.
  Plan plan = make_plan(source == SOURCE_DOWNLOAD);
  log_plan(plan);
  report_plan(plan, true);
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
  state.download_archives = static_cast<int>(missing.size());
  require_download_space(run, missing);

  state.download_errors = 0;
  const int streams = ConnectionsOption;
  NotDownloaded failed;
  if (streams <= 1) {
    // One at a time on this thread, as the archives come.
    for_each_needed_archive([&](PackageRecord& pkg, packagesource& archive) {
      std::vector<DownloadAttempt> attempts;
      if (download_archive(run, archive, nullptr, &attempts)) {
        ++state.download_errors;
        failed.add(package_label(pkg), archive, std::move(attempts));
      }
    });
  } else {
    std::vector<packagesource*> archives;
    std::unordered_map<const packagesource*, std::string> packages;
    for_each_needed_archive([&](PackageRecord& pkg, packagesource& archive) {
      archives.push_back(&archive);
      packages.emplace(&archive, package_label(pkg));
    });
    state.download_errors = download_in_streams(run, archives, streams, packages, failed);
  }

  report_downloads_done();
  if (state.download_errors > 0 && ask_retry(run, failed) == IDYES)
    return IDD_SITE;
  if (source != SOURCE_DOWNLOAD)
    return IDD_INSTALL;
  if (state.download_errors > 0)
    exit_msg = IDS_DOWNLOAD_INCOMPLETE;
  else if (!unattended_mode)
    exit_msg = IDS_DOWNLOAD_COMPLETE;
  return IDD_DESKTOP;
}
