// The sysop's log: one line per event of the call (arrival, lines logged, the
// credit, how the call ended, start-up failures), appended to the file the
// machine names, if any. Nothing is written when no log is set.
#pragma once

#include <cstdint>

// printf-style text of one event, without date, time or node (the log adds
// them) and without a newline. 1 when the line is in the log, 0 when there
// is no log or the line could not be written.
int16_t sysop_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// How the call ended is the log's last line, "call ended: exit code N" with
// the code the process really ends with: door_exit notes its code (a later
// way out taken while leaving, a hang-up in the farewell, notes its own), and
// the line is written as the process ends, after every line that the way out
// and the functions left for exit write (the comment lines kept at a
// hang-up). Armed when the door starts, before anything else is left for exit.
void sysop_log_arm_call_end();
void sysop_log_call_end(int16_t code);
