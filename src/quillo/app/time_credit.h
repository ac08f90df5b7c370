// The time credit for a comment: read where it goes at the start, written
// when the comment is logged, and told to the caller only once written.
#pragma once

#include <cstdint>

// Reads the host's record when that is where the credit goes (the result in
// DoorState.host_read_result).
void read_credit_target();
// Writes the credit of QUILLO.CNF's line 7, with the rest of this run's
// adjustment, to its target. The minutes credited: line 7's, or fewer where
// a 16-bit word (the door's time adjustment, the host record's credit)
// reaches 32,767, which it never passes (the log says so). 0 when none was
// written; the sysop then sees why on the local screen and in the log, and
// the caller's time stays as it was.
int16_t give_credit();
