#include "install/install.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "catalogue/cache.h"
#include "install/free_space.h"
#include "install/plan.h"
#include "install/report.h"
#include "install/script_runner.h"
#include "net/fetch_cause.h"
#include "net/netio.h"
#include "startup/exception.h"
#include "startup/log.h"
#include "startup/msg.h"
#include "startup/state.h"
#include "streams/archive.h"
#include "streams/compress.h"
#include "streams/compress_gz.h"
#include "streams/io_stream.h"
#include "streams/io_stream_file.h"
#include "streams/md5.h"
#include "streams/sha256.h"
#include "streams/mount.h"
#include "string_ids.h"

namespace {

const char* const standard_dirs[] = {
    "/bin",           "/etc",     "/lib",     "/tmp",       "/tmp/ms_tmp",    "/usr",
    "/usr/bin",       "/usr/lib", "/usr/src", "/usr/local", "/usr/local/bin", "/usr/local/etc",
    "/usr/local/lib", "/usr/tmp", "/var/run", "/var/tmp",
};

void show_disk_usage(Progress& progress) {
  progress.set_bar3(disk_usage_percent(get_root_dir()), 100);
}

void make_standard_dirs() {
  io_stream::make_path(PATH_TO_DIR, "file://" + get_root_dir());
  for (const char* dir : standard_dirs) {
    std::string native = to_native_path(dir);
    if (!native.empty())
      io_stream::make_path(PATH_TO_DIR, "file://" + native);
  }
}

// Mounts /usr/bin and /usr/lib on the native directories of /bin and /lib, so that both names of a
// pair reach the same files. The three mounts share the root's text mode and scope.
void make_mounts() {
  bool text_mode = root_text == ROOT_TEXT;
  bool system_wide = root_scope == ROOT_ALL_USERS;
  add_mount("/", get_root_dir(), text_mode, system_wide);
  std::string bin = to_native_path("/bin");
  add_mount("/usr/bin", bin, text_mode, system_wide);
  std::string lib = to_native_path("/lib");
  add_mount("/usr/lib", lib, text_mode, system_wide);
  set_frxdrive_flags(text_mode, system_wide);
}

// An archive the download did not bring (the user went on without it) is
// left out: there is nothing to open, and nothing to ask about it.
bool downloaded(RunContext& run, const PackageRecord& package, const VersionRef& version) {
  const packagesource& archive = version->archive();
  if (!archive.cached().empty())
    return true;
  log(LOG_NORMAL) << "Left out " << package.name << " " << version->version_text()
                  << ": its archive "
                  << (archive.canonical().empty() ? "(unknown)" : archive.canonical())
                  << " is not in the package directory" << end_entry;
  report_package_failed(package.name, "its archive is not in the package directory",
                        load_string(IDS_SHOWN_NOT_IN_CACHE));
  ++run.state.install_errors;
  return false;
}

std::string digest_reason(const DigestFailure& failed) {
  if (failed.md5 && failed.sha256)
    return load_string(IDS_DIGESTS_BOTH);
  if (failed.md5 || failed.sha256)
    return string_text(IDS_DIGEST_ONE, failed.md5 ? "MD5" : "SHA-256");
  return load_string(IDS_DIGEST_UNREADABLE);
}

// The package, the file and its site of an archive that failed its check.
std::string archive_subject(const PackageRecord& package, const VersionRef& version) {
  const packagesource& archive = version->archive();
  const std::string site = site_of_copy(archive, archive.cached());
  return string_text(IDS_ARCHIVE_SUBJECT, (package.name + " " + version->version_text()).c_str(),
                     native_path_of(archive.cached()).c_str(),
                     site.empty() ? load_string(IDS_SITE_LOCAL).c_str() : masked_url(site).c_str());
}

// Box `id` (124: the question whether to leave it out; 133: the note that a
// signed catalogue's archive is left out) about an archive that failed its
// check: the package, the file and its site, the digests that failed; its
// log line is the text it always was (with the exception's message).
int box_about_corrupt(RunContext& run, int id, const char* kind, unsigned buttons,
                      const PackageRecord& package, const VersionRef& version,
                      const DigestFailure& failed, const char* message) {
  const int advice = id == IDS_CORRUPT_ARCHIVE ? IDS_ADVICE_CORRUPT : IDS_ADVICE_REFUSED_ARCHIVE;
  const std::string shown = string_text(id, archive_subject(package, version).c_str()) +
                            explanation_lines(digest_reason(failed), load_string(advice));
  return explained_box(run.questions, BoxOwner::wizard, kind, buttons, id, string_text(id, message),
                       shown);
}

void refuse_archive(RunContext& run, const PackageRecord& package, const VersionRef& version,
                    const std::string& reason) {
  version->set_picked(false);
  report_package_failed(package.name, reason);
  ++run.state.install_errors;
}

// An archive a verified catalogue lists is installed only when it matches
// the SHA-256 given there: without one, or with another, it is left out and
// nobody is asked whether to install it anyway.
bool vouched_archive_sound(RunContext& run, const PackageRecord& package,
                           const VersionRef& version) {
  packagesource& archive = version->archive();
  if (archive.sha256.get_state() != SHA256Sum::Set) {
    const std::string reason = "its archive " + archive.canonical() +
                               " has no SHA-256 in the signed catalogue that lists it";
    log(LOG_NORMAL) << "Refused " << package.name << " " << version->version_text() << ": "
                    << reason << end_entry;
    refuse_archive(run, package, version, reason);
    return false;
  }
  DigestFailure failed;
  try {
    check_digests(run.progress, archive, &failed);
  } catch (Exception* e) {
    log(LOG_NORMAL) << "Refused " << package.name << " " << version->version_text() << ": "
                    << e->what() << " (the signed catalogue's digest does not match)" << end_entry;
    box_about_corrupt(run, IDS_ARCHIVE_REFUSED, "note", box::ok, package, version, failed,
                      e->what());
    refuse_archive(run, package, version, e->what());
    delete e;
    return false;
  }
  return true;
}

// The archive's digest check; an archive that fails it is left out when
// the user (or the unattended rule) says so.
bool still_picked_after_check(RunContext& run, const PackageRecord& package,
                              const VersionRef& version) {
  if (version->archive().vouched)
    return vouched_archive_sound(run, package, version);
  DigestFailure failed;
  try {
    check_digests(run.progress, version->archive(), &failed);
  } catch (Exception* e) {
    if (box_about_corrupt(run, IDS_CORRUPT_ARCHIVE, "yesno", box::yes_no, package, version, failed,
                          e->what()) == IDYES) {
      version->set_picked(false);
      report_package_failed(package.name, e->what());
      // Nobody chose to go without it: the run must not end as a success.
      if (unattended_mode)
        ++run.state.install_errors;
    }
  }
  return version->picked;
}

struct Selection {
  std::vector<PackageRecord*> binaries, sources, uninstalls;
};

Selection select_packages(RunContext& run) {
  Selection selection;
  for (PackageRecord* package : PackageDatabase::packages) {
    VersionRef chosen = package->chosen;
    if (chosen->picked && downloaded(run, *package, chosen) &&
        still_picked_after_check(run, *package, chosen)) {
      run.state.total_bytes += chosen->archive().size;
      selection.binaries.push_back(package);
    }
    VersionRef source = chosen->source_version();
    if (source->picked && downloaded(run, *package, source) &&
        still_picked_after_check(run, *package, source)) {
      run.state.total_bytes += source->archive().size;
      selection.sources.push_back(package);
    }
    if (package->installed && (package->installed != chosen || package->installed->picked))
      selection.uninstalls.push_back(package);
  }
  return selection;
}

[[noreturn]] void break_off() {
  log(LOG_NORMAL) << "User cancelled setup after install error" << end_entry;
  LogSingleton::get_instance().exit(1);
  std::exit(1); // not reached: the log's exit never returns
}

// An error while installing a binary: the user may go on with the next one.
void install_binary(RunContext& run, PackageRecord& package) {
  try {
    install_one(run, package, package.chosen, package.chosen->archive(), "frxfile://", "/");
    if (package.installed == package.chosen)
      report_installed(package.name);
    else
      report_package_failed(package.name, "some of its files could not be put in place");
    return;
  } catch (std::exception* e) {
    report_package_failed(package.name, e->what());
    if (yesno(run.questions, BoxOwner::wizard, IDS_INSTALL_ERROR, e->what()) != IDYES)
      break_off();
  } catch (std::exception& e) {
    report_package_failed(package.name, e.what());
    if (yesno(run.questions, BoxOwner::wizard, IDS_INSTALL_ERROR, e.what()) != IDYES)
      break_off();
  }
  if (unattended_mode)
    ++run.state.install_errors;
}

void remove_old_runtime_dll(Questions& questions) {
  char system_dir[273];
  UINT length = GetSystemDirectoryA(system_dir, sizeof system_dir);
  // A length of 0 means the call failed, and one not below the buffer size means the path did not
  // fit. Neither leaves a path to use.
  if (length == 0 || length >= sizeof system_dir)
    return;
  std::string dll = std::string(system_dir) + "\\ferrix1.dll";
  if (GetFileAttributesA(dll.c_str()) == INVALID_FILE_ATTRIBUTES)
    return;
  std::string question = "An old version of ferrix1.dll was found here:\r\n" + dll + "\r\nDelete?";
  if (plain_box(questions, BoxOwner::none, question, "What's that doing there?",
                MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) != IDYES)
    return;
  if (DeleteFileA(dll.c_str()))
    return;
  std::string warning = "Couldn't delete file " + dll +
                        ".\r\nIs the DLL in use by another application?\r\n"
                        "You should delete the old version of ferrix1.dll\r\n"
                        "at your earliest convenience.";
  plain_box(questions, BoxOwner::none, warning, "Couldn't delete file",
            MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

void save_installed_db(Questions& questions) {
  // The result is 0 or an error number that strerror can put into words; a failure is fatal.
  int error = PackageDatabase().write_installed();
  if (error == 0)
    return;
  const char* text = strerror(error);
  fatal(questions, BoxOwner::wizard, IDS_ERR_OPEN_WRITE, "Package Database",
        text && *text ? text : "(unknown error)");
}

// The file list of a binary package, written as its members are extracted.
std::unique_ptr<io_stream> open_file_list(const std::string& package_name) {
  std::string url = "frxfile:///etc/setup/" + package_name + ".lst.gz";
  const char* consequence = " - uninstall of this package will leave orphaned files.";
  // Failing to create the list does not stop the install: null is returned, and install_member
  // then writes no names.
  io_stream* raw = io_stream::open(url, "wb");
  if (!raw) {
    log(LOG_NORMAL) << "Warning: Unable to create lst file " << url << consequence << end_entry;
    return nullptr;
  }
  std::unique_ptr<io_stream> list(new compress_gz(raw, "w9"));
  if (list->error()) {
    log(LOG_NORMAL) << "Warning: gzip unable to write to lst file " << url << consequence
                    << end_entry;
    return nullptr;
  }
  return list;
}

// The next archive of the run, opened and decompressing ahead (on its
// stream's reader thread) while the one before it is extracted: archives
// are small, and a reader that starts with its archive has nothing ready for
// its first large files. Only a compressed cached file is opened ahead;
// anything else is left for the archive's own install to find and report.
class ArchiveAhead {
public:
  ArchiveAhead() = default;
  ArchiveAhead(const ArchiveAhead&) = delete;
  ArchiveAhead& operator=(const ArchiveAhead&) = delete;
  ~ArchiveAhead() { drop(); }

  void open(const std::string& location) {
    drop();
    if (location.compare(0, 7, "file://") != 0 || !io_stream::exists(location))
      return;
    io_stream* file = io_stream::open(location, "rb");
    if (!file)
      return;
    // While this gives null the file still belongs to this method, which must delete it. A stream
    // that is returned owns the file from then on.
    compress* decompressed = compress::decompress(file);
    if (!decompressed) {
      delete file;
      return;
    }
    decompressed->start_reading_ahead();
    location_ = location;
    file_ = file;
    stream_ = decompressed;
  }

  // The decompressing stream of `location` and its file, when it was opened
  // ahead; null otherwise.
  io_stream* take(const std::string& location, io_stream*& file) {
    // On a match the caller becomes the owner, and stream_ is cleared so that drop() does not
    // delete what is handed out. On a mismatch drop() discards the stream, `file` is left
    // untouched and the caller opens the archive itself.
    io_stream* stream = nullptr;
    if (stream_ && location == location_) {
      stream = stream_;
      file = file_;
      stream_ = nullptr;
    }
    drop();
    return stream;
  }

  void drop() {
    delete stream_; // and its file
    stream_ = nullptr;
    file_ = nullptr;
    location_.clear();
  }

private:
  std::string location_;
  // Owned by stream_ and never deleted on its own. It is handed out beside the stream because its
  // position, in compressed bytes, drives the progress bars.
  io_stream* file_ = nullptr;
  compress* stream_ = nullptr;
};

// The run's archive opened ahead and the location of the one after the
// archive being installed (set by install_packages).
ArchiveAhead* archive_ahead = nullptr;
std::string next_location;

// The cached archive as a tar reader, or null after telling the user why not.
archive* open_cached_archive(RunContext& run, const std::string& location, io_stream*& file) {
  file = nullptr;
  // take() sets `file` whenever it returns a stream, so the test of `file` below covers both ways
  // of opening.
  io_stream* ready = archive_ahead ? archive_ahead->take(location, file) : nullptr;
  if (!ready && !location.empty() && io_stream::exists(location))
    file = io_stream::open(location, "rb");
  const char* reason = "No such file";
  archive* tar = nullptr;
  if (file) {
    if (io_stream* decompressed = ready ? ready : compress::decompress(file)) {
      // The tar reader takes over the stream only when it opens. After a failure the stream is
      // deleted here, and its file goes with it.
      tar = open_archive_or_empty(decompressed);
      if (!tar) {
        delete decompressed;
        reason = "Invalid or unsupported tar format";
      }
    } else {
      // A file that is not compressed is tried as a plain tar.
      tar = open_archive_or_empty(file);
      if (!tar) {
        delete file;
        reason = "Unrecognisable file format";
      }
    }
  }
  // The reason is still "No such file" when the location is empty, the file is missing or it could
  // not be opened. The error is counted here, so install_one must not count it again.
  if (!tar) {
    note(run.questions, BoxOwner::none, IDS_ERR_OPEN_READ, location.c_str(), reason);
    ++run.state.install_errors;
  }
  return tar;
}

// One member of an archive being installed; false when it was refused (it
// leaves no trace: not extracted, not in the file list, not run).
bool install_member(RunContext& run, archive& tar, PackageRecord& package, const std::string& name,
                    const std::string& prefix_url, const std::string& prefix_path, io_stream* list,
                    InUseState& state) {
  std::string refusal = member_refusal(&tar, prefix_url, prefix_path);
  if (!refusal.empty()) {
    log(LOG_NORMAL) << refusal << end_entry;
    tar.skip_member();
    return false;
  }
  run.progress.set_text3(prefix_path + name);
  log(LOG_DETAIL) << "Installing file " << prefix_url << prefix_path << name << end_entry;
  if (list) {
    list->write(name.data(), name.size());
    list->write("\n", 1);
  }
  if (is_postinstall_script(name))
    package.chosen->add_script(Script(prefix_path + name));
  if (extract_member(&tar, prefix_url, prefix_path, "")) {
    // A full disk is no file in use: asking again, or a ".new" copy, cannot help.
    if (tar.failed_for_space())
      state.disk_full = true;
    else
      handle_in_use(run, &tar, prefix_url, prefix_path, name, state);
  }
  // The list's own data may be what no longer fits.
  if (list && list->error())
    state.disk_full = true;
  return true;
}

void give_up_for_space(RunContext& run, PackageRecord& package, const std::string& file) {
  ++run.state.install_errors;
  log(LOG_NORMAL) << "Unable to write " << file << ": the disk is full; " << package.name
                  << " is not installed and the files it put in place so far are removed"
                  << end_entry;
}

void show_package_progress(RunContext& run, long long consumed) {
  // With 300 bytes done, 50 consumed and a total of 1000, bar 2 shows 350 of 1000. A size of 0 is
  // an unknown one, and its bar is left alone.
  const RunState& state = run.state;
  if (state.package_bytes > 0)
    run.progress.set_bar1(consumed, state.package_bytes);
  if (state.total_bytes > 0)
    run.progress.set_bar2(state.done_bytes + consumed, state.total_bytes);
}

} // namespace

namespace {

// The archive's MD5 and SHA-256, those the catalogue gives, from one read.
struct ArchiveSums {
  // Set before compute_sums runs: they decide which sums are begun, fed and finished, and a sum
  // that is not wanted must not be compared.
  bool md5_wanted, sha256_wanted;
  MD5Sum md5;
  SHA256Sum sha256;
};

void compute_sums(Progress& progress, io_stream* in, const std::string& location,
                  ArchiveSums& sums) {
  if (sums.md5_wanted)
    sums.md5.begin();
  if (sums.sha256_wanted)
    sums.sha256.begin();
  progress.set_bar1(0, 100);
  // The size is asked once: on a file it is a directory lookup each time.
  const long long size = in->get_size();
  std::vector<unsigned char> block(16384);
  ssize_t count;
  while ((count = in->read(block.data(), block.size())) > 0) {
    if (sums.md5_wanted)
      sums.md5.append(block.data(), static_cast<size_t>(count));
    if (sums.sha256_wanted)
      sums.sha256.append(block.data(), static_cast<size_t>(count));
    progress.set_bar1(in->tell(), size);
  }
  // The loop ends in the same way at the end of the file and on a failed read. Throwing here keeps
  // the digest of a partly read file from being compared.
  if (count < 0 || in->error())
    throw new Exception("691 install", "IO Error reading " + location, APPERR_IO_ERROR);
  if (sums.md5_wanted)
    sums.md5.finish();
  if (sums.sha256_wanted)
    sums.sha256.finish();
}

// Logs the outcome of one digest ("MD5", "SHA-256"); true when it matches.
template <class Sum>
bool digest_matches(const char* kind, const std::string& location, const Sum& expected,
                    const Sum& computed) {
  if (computed == expected) {
    log(LOG_DETAIL) << kind << " verified OK: " << location << " " << expected.hex() << end_entry;
    return true;
  }
  log(LOG_DETAIL) << "INVALID PACKAGE: " << location << " - " << kind
                  << " mismatch: Ini-file: " << expected.hex() << " != On-disk: " << computed.hex()
                  << end_entry;
  return false;
}

std::string checking_text(const ArchiveSums& sums) {
  // Expects at least one wanted digest; check_digests_at has returned before this when there is
  // none.
  if (sums.md5_wanted && sums.sha256_wanted)
    return "Checking MD5 and SHA-256 for ";
  return sums.md5_wanted ? "Checking MD5 for " : "Checking SHA-256 for ";
}

} // namespace

void check_digests(Progress& progress, packagesource& source, DigestFailure* failed) {
  if (!source.cached().empty())
    check_digests_at(progress, source, source.cached(), failed);
}

void check_digests_at(Progress& progress, packagesource& source, const std::string& location,
                      DigestFailure* failed) {
  ArchiveSums sums;
  sums.md5_wanted = source.md5.get_state() == MD5Sum::Set;
  sums.sha256_wanted = source.sha256.get_state() == SHA256Sum::Set;
  if (!sums.md5_wanted && !sums.sha256_wanted)
    return;
  std::unique_ptr<io_stream> in(io_stream::open(location, "rb"));
  if (!in)
    throw new Exception("669 install", "IO Error opening " + location, APPERR_IO_ERROR);
  if (sums.md5_wanted)
    log(LOG_DETAIL) << "Checking MD5 for " << location << end_entry;
  if (sums.sha256_wanted)
    log(LOG_DETAIL) << "Checking SHA-256 for " << location << end_entry;
  progress.set_text1(checking_text(sums) + source.canonical());
  progress.set_text3(""); // the detail of what ran before (a download's rate)
  progress.set_text4("Progress:");
  compute_sums(progress, in.get(), location, sums);
  // Each digest given is logged; the first that does not match names the failure.
  bool md5_ok = !sums.md5_wanted || digest_matches("MD5", location, source.md5, sums.md5);
  bool sha256_ok =
      !sums.sha256_wanted || digest_matches("SHA-256", location, source.sha256, sums.sha256);
  if (failed)
    *failed = {!md5_ok, !sha256_ok};
  if (!md5_ok)
    throw new Exception("702 install", "MD5 failure for " + location, APPERR_CORRUPT_PACKAGE);
  if (!sha256_ok)
    throw new Exception("702 install", "SHA-256 failure for " + location, APPERR_CORRUPT_PACKAGE);
}

void install_one(RunContext& run, PackageRecord& package, const VersionRef& version,
                 packagesource& source, const std::string& prefix_url,
                 const std::string& prefix_path) {
  run.progress.set_text1("Installing");
  run.progress.set_text2(source.canonical().empty() ? "(unknown)" : source.canonical());
  const std::string location = source.cached();
  io_stream* file;
  std::unique_ptr<archive> tar(open_cached_archive(run, location, file));
  if (archive_ahead)
    archive_ahead->open(next_location);
  if (!tar)
    return;
  std::unique_ptr<io_stream> list;
  if (version->kind() == 0)
    list = open_file_list(package.name);

  run.state.package_bytes = source.size;
  log(LOG_NORMAL) << "Extracting from " << location << end_entry;
  InUseState state{unattended_mode};
  std::vector<std::string> extracted;
  for (;;) {
    std::string name = tar->next_member_name();
    if (name.empty())
      break;
    if (install_member(run, *tar, package, name, prefix_url, prefix_path, list.get(), state))
      extracted.push_back(name);
    else
      ++run.state.install_errors;
    if (state.disk_full) {
      give_up_for_space(run, package, prefix_url + prefix_path + name);
      break;
    }
    show_package_progress(run, file->tell());
    ++run.state.files_installed;
  }
  list.reset();
  tar.reset();
  if (state.disk_full) {
    // What fitted goes again, so that the root holds this package wholly
    // or not at all, as its file list and installed.db say.
    remove_partial_install(package.name, prefix_path, extracted);
    return;
  }

  run.state.done_bytes += run.state.package_bytes;
  show_package_progress(run, 0);
  show_disk_usage(run.progress);
  if (version->kind() == 0 && !state.left_uninstalled) {
    package.installed = version;
    PackageDatabase::changed();
  }
}

// Picks the closing message. With 10 files and 1 error it is "incomplete" in both modes; with 10
// files and no error an unattended run keeps `current`, while an interactive one gets "complete".
// With no files and 2 errors, only the unattended run reports "incomplete".
int final_exit_msg(const RunState& run, int current, bool unattended) {
  if (run.files_installed == 0 && run.install_errors > 0 && unattended)
    return IDS_INSTALL_INCOMPLETE; // every chosen archive was left out
  int status;
  if (run.files_installed == 0)
    status = run.packages_uninstalled == 0 ? IDS_NOTHING_INSTALLED : IDS_UNINSTALL_COMPLETE;
  else if (run.install_errors == 0)
    status = IDS_INSTALL_COMPLETE;
  else
    return IDS_INSTALL_INCOMPLETE;
  return unattended ? current : status;
}

void install_packages(RunContext& run) {
  RunState& state = run.state;
  state.reboot_needed = false;
  state.files_installed = state.packages_uninstalled = state.install_errors = 0;

  require_install_space(run);
  make_standard_dirs();
  delete io_stream::open("frxfile:///var/run/utmp", "wb");
  run.progress.set_text1("");
  run.progress.set_text2("");
  run.progress.set_text3("");
  state.total_bytes = state.done_bytes = 0;
  show_disk_usage(run.progress);
  make_mounts();
  setup_script_environment();

  PackageDatabase db;
  if (source == SOURCE_LOCALDIR) { // the first step of the work
    Plan plan = make_plan(false);
    log_plan(plan);
    report_plan(plan, true);
  } else {
    report_plan(make_plan(false), false); // the download before this one made it
  }
  Selection selection = select_packages(run);
  for (PackageRecord* package : selection.uninstalls)
    run_preremove(run.progress, *package);
  for (PackageRecord* package : selection.uninstalls)
    uninstall_package(run, *package);
  // The removed versions are gone from the root: recorded before the new
  // ones go in, a run that ends part way claims no files that are not there.
  if (!selection.uninstalls.empty())
    save_installed_db(run.questions);
  std::vector<std::string> locations;
  for (PackageRecord* package : selection.binaries)
    locations.push_back(package->chosen->archive().cached());
  for (PackageRecord* package : selection.sources)
    locations.push_back(package->chosen->source_version()->archive().cached());
  struct AheadScope {
    ArchiveAhead ahead;
    AheadScope() { archive_ahead = &ahead; }
    ~AheadScope() { archive_ahead = nullptr; }
  } scope;
  size_t index = 0;
  auto next = [&] {
    ++index;
    next_location = index < locations.size() ? locations[index] : std::string();
  };
  const int items = static_cast<int>(locations.size());
  for (PackageRecord* package : selection.binaries) {
    next();
    run.progress.step_item(static_cast<int>(index), items);
    remove_unrecorded_files(*package);
    install_binary(run, *package);
  }
  for (PackageRecord* package : selection.sources) {
    next();
    run.progress.step_item(static_cast<int>(index), items);
    VersionRef source = package->chosen->source_version();
    install_one(run, *package, source, source->archive(), "frxfile://", "/usr/src/");
    report_installed(package->name); // a failed binary still counts as failed
  }
  scope.ahead.drop();

  if (state.reboot_needed)
    note(run.questions, BoxOwner::wizard, IDS_REBOOT_REQUIRED);
  save_installed_db(run.questions);
  if (state.install_errors == 0)
    remove_old_runtime_dll(run.questions);
  exit_msg = final_exit_msg(state, exit_msg, unattended_mode);
}
