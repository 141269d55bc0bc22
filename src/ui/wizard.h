// The entry's hooks into the user interface, defined by the wizard module.
#pragma once

class Questions;
struct RunState;

// The front end's questions for code that has none of its own (see
// process_questions in startup/state.h): boxes on screen on their own, or
// answered unattended while unattended_mode is set.
Questions& front_end_questions();

// Builds the wizard's page objects and the property sheet (after the
// settings are loaded, before the help option is looked at); its steps keep
// their counts in `run`.
void construct_wizard(RunState& run);

// Initialises the common controls, creates the pages from their templates,
// adds them to the sheet in wizard order and runs it modally; returns when
// the wizard ends by Finish or Cancel.
void run_wizard();
