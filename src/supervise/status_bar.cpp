// (the status bar itself comes later: for now the guard passes every call on)
#include "supervise/status_bar.h"

#include "door/door_state.h"

void status_show(int16_t) {}

void status_clock_tick() {}

void screen_guard(REGS& regs) {
    DoorState.saved_video_vector(regs);
}

void scroll_work_area() {}
