/*
 * Defines the process-wide variables and hands out the Questions object in force: the one last
 * set, or a static unattended one until then.
 */
#include "startup/state.h"

#include "startup/unattended.h"

void* app_instance = nullptr;
std::string local_dir;
int source = 0;
bool unattended_mode = false;
bool express_mode = false;
bool test_mode = false;
bool safe_mode = false;
int exit_msg = 0;

namespace {
// Not owned: the object passed in must outlive every later use.
Questions* questions_of_the_process = nullptr;
} // namespace

// Ask again rather than keep the reference: one taken before set_process_questions stays with the
// unattended answers.
Questions& process_questions() {
  static UnattendedQuestions until_set;
  return questions_of_the_process ? *questions_of_the_process : until_set;
}

void set_process_questions(Questions& questions) {
  questions_of_the_process = &questions;
}
