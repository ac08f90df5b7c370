// The door's configuration file: seven text lines.
#pragma once

#include "pc/crt.h"

// Opens the file, reads lines 1 to 5 into DoorState and returns the stream at
// the start of line 6. A file that cannot be read, or whose BBS directory or
// name does not fit, ends the program with code 1.
crt::FILE* read_config(const char* path);
