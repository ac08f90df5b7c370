// DOS's register services, int 21h: console bytes and direct console input,
// drives, the date and time, the version and the end of the program.
#pragma once

#include "pc/program/dos.h"

namespace pc {

// The register-only services: 02h and 06h console output (06h with DL = FFh
// is direct console input), 19h and 0Eh the current drive, 2Ah date, 2Ch
// time, 30h version, 4Ch exit.
void dos_interrupt(REGS& regs);

}  // namespace pc
