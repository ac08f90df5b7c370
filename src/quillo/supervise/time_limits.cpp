#include "supervise/time_limits.h"

#include "console/output.h"
#include "door/door_start.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "serial/uart_driver.h"
#include "supervise/node_status.h"
#include "supervise/sysop_log.h"

namespace {
// The message, log and status texts spell out 4 minutes, so they must change with this value.
// Exactly 240 seconds still passes; 241 ends the call.
constexpr int32_t kInactivityLimitSeconds = 240;
constexpr int16_t kWarningMinutes = 5;
constexpr const char* kExpired = "\r\n\r\nYour Time Has Expired!\r\n";
constexpr const char* kWarning = "\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n";

// Both sides, uncounted for paging.
void say_directly(const char* text) {
    out_local(text);
    if (!DoorState.local_mode) com_put_string(text);
}
}  // namespace

void check_inactivity() {
    int32_t now = crt::time(nullptr);
    if (clock_difference(now, DoorState.last_activity) > kInactivityLimitSeconds) {
        out_color(kColorRed);
        out_line("\r\n\r\nNo Response In 4 Minutes!", 1, 1);
        out_color(kColorYellow);
        tick_delay(18);
        sysop_log("time limit: no response in 4 minutes");
        node_status_ended("no response in 4 minutes");
        door_exit(0);
    }
    check_time_left();
}

void check_time_left() {
    if (DoorState.chat_active) return;
    if (DoorState.local_mode != 1 && DoorState.warn_state == 0) DoorState.warn_state = 1;
    int32_t now = crt::time(nullptr);
    // The whole minutes since the start, truncated toward zero.
    int32_t elapsed_minutes = clock_difference(DoorState.start_time, now) / 60;
    // Formed in a 16-bit word that stops at its limits: a large time bank on
    // DOOR.SYS line 42 leaves the caller the most the word holds.
    DoorState.time_left =
        word_within(int32_t{DoorState.minutes_left} + DoorState.time_adjust + elapsed_minutes);
    node_status_minutes(static_cast<int16_t>(-elapsed_minutes), DoorState.time_left);
    if (DoorState.time_left <= 0) {
        out_color(kColorRed);
        say_directly(kExpired);
        out_color(kColorYellow);
        sysop_log("time limit: the caller's time is used up");
        node_status_ended("time expired");
        door_exit(0);
    }
    if (DoorState.time_left <= kWarningMinutes && DoorState.warn_state == 1) {
        DoorState.warn_state = 2;
        say_directly(kWarning);
    }
}
