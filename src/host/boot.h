// The start of the real program: machine options, the host parts they name,
// the machine, and then the door with the rest of the command line.
#pragma once

namespace host {

using ProgramEntry = int (*)(int argc, char* argv[]);

// Never returns: the program ends through the machine's exit.
int boot(int argc, char* argv[], ProgramEntry program);

}  // namespace host
