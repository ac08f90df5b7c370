// The sysop's status bar on rows 23 and 24 of the local screen, its clock,
// and the video-interrupt hook that keeps other output off those rows.
#pragma once

#include <cstdint>

#include "pc/dos.h"

void status_show(int16_t page);
void status_clock_tick();
void screen_guard(REGS& regs);
void scroll_work_area();
