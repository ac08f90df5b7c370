// The time credit for a comment: read where it goes at the start, written
// when the comment is logged, and told to the caller only once written.
#pragma once

#include <cstdint>

// Reads the host's record when that is where the credit goes (the result in
// DoorState.host_read_result).
void read_credit_target();
// Writes the credit of QUILLO.CNF's line 7, with the rest of this run's
// adjustment, to its target. True when written; otherwise the sysop sees why
// on the local screen and in the log, and the caller's time stays as it was.
bool give_credit();
