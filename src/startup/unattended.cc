/*
 * Chooses the answers for questions that nobody is there to see. UnattendedQuestions logs a
 * question and then answers it from a table of named boxes, falling back on a default for the
 * buttons shown. RunQuestions sits in front and passes each question either there or to the
 * interactive object, reading unattended_mode anew every time, so a change of mode applies from
 * the next question on.
 */
#include "startup/unattended.h"

#include "startup/log.h"
#include "startup/state.h"
#include "string_ids.h"

namespace {

// Looks at the button bits of `type` and ignores the rest. Where Cancel is offered it is preferred
// to No, as with yes_no_cancel; a set of buttons not listed gets OK.
int safe_default_answer(unsigned type) {
  switch (type & box::buttons_mask) {
  case box::yes_no:
    return box::no;
  case box::ok_cancel:
  case box::yes_no_cancel:
  case box::retry_cancel:
    return box::cancel;
  case box::abort_retry_ignore:
    return box::abort;
  default:
    return box::answer_ok;
  }
}

} // namespace

// The named boxes are answered without regard to `type`, so they must be asked with buttons that
// include the answer given here. An unlisted retry_cancel box gets Cancel, which keeps a failing
// step from being retried for ever.
int unattended_answer_for(int string_id, unsigned type) {
  switch (string_id) {
  case IDS_CORRUPT_ARCHIVE: // do not install the damaged archive
  case IDS_INSTALL_ERROR:   // go on with the next package
  case IDS_ROOT_SLASH:      // the root given on the command line stands
  case IDS_ROOT_SPACE:
    return box::yes;
  case IDS_DOWNLOAD_INCOMPLETE: // no endless retries
    return box::no;
  default:
    return safe_default_answer(type);
  }
}

int UnattendedQuestions::ask(const Box& box) {
  log(LOG_NORMAL) << "mbox " << (box.kind ? box.kind : box.caption.c_str()) << ": " << box.text
                  << end_entry;
  return unattended_answer_for(box.string_id, box.type);
}

// Leaves user and password untouched; the caller learns from the 2 that there is nothing to try.
int UnattendedQuestions::ask_credentials(Credentials which, std::optional<std::string>&,
                                         std::optional<std::string>&) {
  log(LOG_NORMAL) << credentials_name(which)
                  << " authentication required; unattended mode, the fetch fails" << end_entry;
  return 2;
}

int RunQuestions::ask(const Box& box) {
  return unattended_mode ? unattended_.ask(box) : interactive_.ask(box);
}

int RunQuestions::ask_credentials(Credentials which, std::optional<std::string>& user,
                                  std::optional<std::string>& password) {
  return unattended_mode ? unattended_.ask_credentials(which, user, password)
                         : interactive_.ask_credentials(which, user, password);
}
