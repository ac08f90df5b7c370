#include "pc/host/boot.h"

namespace pc::host {
int boot(int argc, char* argv[], ProgramEntry program) { return program(argc, argv); }
}  // namespace pc::host
