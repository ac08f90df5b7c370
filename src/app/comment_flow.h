// The comment door: program entry, greeting, comment entry, log and credit.
#pragma once

#include <cstdint>

namespace quillo {
// The door's program entry: argv[1] names the configuration file.
int main(int argc, char* argv[]);
}  // namespace quillo
