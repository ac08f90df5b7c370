// The sysop's status bar on rows 23 and 24 of the local screen, its clock,
// and the video-interrupt hook that keeps other output off those rows.
//
// Pages: 0 the caller's main data with the running clock, 1 page 0 drawn over
// itself (the bar is cleared first only when another page shows), 2 the hot
// keys, 4 further caller details.
#pragma once

#include <cstdint>

#include "pc/program/dos.h"

struct StatusBarRecord {
    int16_t status_first_tick = 1;  // the clock refresh has not run yet
    int32_t status_last_refresh;    // when the clock was last rewritten (library seconds)
    uint8_t guard_busy;             // screen_guard is itself calling the video BIOS
};

extern StatusBarRecord StatusBar;

void status_show(int16_t page);
// Rewrites the clock of page 0 once a minute; called on every key-reader pass.
void status_clock_tick();
// The hook on interrupt 10h: cursor moves, scrolls and line feeds that would
// reach rows 23 and 24 become scrolls of rows 0 to 22.
void screen_guard(REGS& regs);
// Rows 0 to 22 up by one line, a blank bottom line in light grey, and the
// cursor at row 22, column 0.
void scroll_work_area();
