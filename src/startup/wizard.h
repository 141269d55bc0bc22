// The entry's hooks into the user interface, defined by the wizard module.
#pragma once

struct RunState;

// Builds the wizard's page objects and the property sheet (after the
// settings are loaded, before the help option is looked at); its steps keep
// their counts in `run`.
void construct_wizard(RunState& run);

// Initialises the common controls, creates the pages from their templates,
// adds them to the sheet in wizard order and runs it modally; returns when
// the wizard ends by Finish or Cancel.
void run_wizard();
