// The sysop's log: one line per event of the call (arrival, lines logged, the
// credit, how the call ended, start-up failures), appended to the file the
// machine names, if any. Nothing is written when no log is set.
#pragma once

// printf-style text of one event, without date, time or node (the log adds
// them) and without a newline.
void sysop_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
