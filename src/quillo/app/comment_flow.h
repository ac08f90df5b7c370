// The comment door: program entry, greeting, comment entry, the comment log,
// the thank-you with the time credit, and the version banner.
#pragma once

#include <cstdint>

namespace quillo {
// The door's program entry: argv[1] names the configuration file (default
// QUILLO.CNF); further arguments are ignored. Never returns.
int main(int argc, char* argv[]);
}  // namespace quillo

[[noreturn]] void show_banner_and_exit(int16_t code);
// Bytes 0 to length - 2 blank, byte length - 1 the terminator.
void blank_fill(char* buffer, int16_t length);
