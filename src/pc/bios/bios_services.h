// The BIOS interrupt services the machine installs in its vector table (the
// keyboard and the time of day; the video BIOS is video_bios.h).
#pragma once

#include "pc/program/dos.h"

namespace pc {

// int 16h: 00h/10h read a key (waiting), 01h/11h key ready (ZF set when none).
void bios_keyboard_interrupt(REGS& regs);
// int 1Ah: 00h ticks since midnight in CX:DX, AL the midnight flag (cleared).
void bios_timer_interrupt(REGS& regs);

}  // namespace pc
