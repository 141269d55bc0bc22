// Placeholder definitions of the entry's user-interface hooks until the
// wizard pages exist: no pages, so the wizard ends at once.
#include "startup/wizard.h"

void construct_wizard() {}

void run_wizard() {}
