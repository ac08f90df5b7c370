// The BIOS and DOS interrupt services the machine installs in its vector table.
#pragma once

#include "pc/dos.h"

namespace pc {

// int 16h: 00h/10h read a key (waiting), 01h/11h key ready (ZF set when none).
void bios_keyboard_interrupt(REGS& regs);
// int 1Ah: 00h ticks since midnight in CX:DX, AL the midnight flag (cleared).
void bios_timer_interrupt(REGS& regs);
// int 21h, the register-only services: 02h and 06h console output (06h with
// DL = FFh is direct console input), 19h and 0Eh the current drive, 2Ah date,
// 2Ch time, 30h version, 4Ch exit.
void dos_interrupt(REGS& regs);

}  // namespace pc
