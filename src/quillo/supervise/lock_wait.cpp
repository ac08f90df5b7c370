#include "supervise/lock_wait.h"

#include <cstdio>

#include "console/hot_keys.h"
#include "console/input.h"
#include "console/output.h"
#include "door/door_state.h"
#include "serial/uart_driver.h"
#include "supervise/status_bar.h"
#include "supervise/sysop_log.h"
#include "supervise/time_limits.h"

namespace {
// An extended key (a function or cursor key) waiting in the BIOS buffer:
// those are the sysop's hot keys. A typed character is left for the next
// read, as the caller's bytes are.
bool extended_key_waiting() {
    uint16_t key_word = 0;
    return local_key_waiting(&key_word) && (key_word & 0xFF) == 0;
}
}  // namespace

void lock_wait_idle(REGS&) {
    status_clock_tick();
    check_time_left();
    if (!DoorState.local_mode) com_check_carrier();
    if (extended_key_waiting()) hot_key(kbd_read());
}

void report_lock_timeout(const char* file_name) {
    char message[96];
    std::snprintf(message, sizeof message, "\r\n%s Is Locked By Another Program\r\n", file_name);
    out_local(message);
    tick_delay(36);  // long enough to be read before the screen moves on
    sysop_log("%s stayed locked by another program; gave up waiting", file_name);
}
