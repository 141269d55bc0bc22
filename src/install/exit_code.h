// The exit code of a run that reaches the end of the wizard.
#pragma once

// 2 when the run ended unattended with a chosen package left out (an archive
// that no site delivered, one left out for its digest, one that could not be
// wholly installed), so that a script can tell a partial install from a full
// one; otherwise 0. An interactive run ends with 0: its user saw each problem.
int run_exit_code();
