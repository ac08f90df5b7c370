// The video BIOS (int 10h) over the machine's text screen.
#pragma once

#include "pc/program/dos.h"

namespace pc {

// Functions 01h (cursor shape), 02h (set cursor), 03h (read cursor and shape),
// 06h/07h (scroll window up/down), 08h (read character and attribute), 09h
// (write character and attribute), 0Ah (write character only), 0Eh (teletype)
// and 0Fh (video mode: 3, 80 columns, page 0). Installed at vector 10h.
void bios_video_interrupt(REGS& regs);

}  // namespace pc
