// The door's configuration file: seven text lines.
#pragma once

#include "pc/program/crt.h"

// Opens the file, reads lines 1 to 5 into DoorState and returns the stream at
// the start of line 6. A file that cannot be read, or whose BBS directory or
// name does not fit, ends the program with code 1.
crt::FILE* read_config(const char* path);

// Reads lines 6 and 7 (the most comment lines and the credit minutes) and
// closes the file. Then tells, on the local screen and in the log, each
// number line that did not read as written: a value out of range for its
// 16 bits (and what it was read as), or no number where one belongs (and
// what was found, and which value the field keeps or took instead).
void read_config_rest(crt::FILE* config);
