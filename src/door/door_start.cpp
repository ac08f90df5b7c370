// Turning the freshly started program into a running door, and the single way
// out of it.
#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "door/door_start.h"
#include "door/door_state.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "serial/uart_driver.h"
#include "supervise/lock_wait.h"
#include "supervise/status_bar.h"
#include "util/random.h"

namespace {
constexpr uint8_t kVideoVector = 0x10;
constexpr uint8_t kBreakVector = 0x1B;
constexpr uint8_t kControlCVector = 0x23;
constexpr uint8_t kDosIdleVector = 0x28;
constexpr uint16_t kReceiveRingBytes = 1200;

// Set once door_exit has begun: a limit or a lost line noticed while the
// farewell is written must not start a second farewell.
bool exiting;
InterruptHandler saved_idle_vector;
}  // namespace

void ignore_break(REGS&) {}

int16_t file_missing(const char* path) {
    int handle = -1;
    unsigned error = dos_open(path, kOpenRead | kShareDenyNone, &handle);
    if (error == 0) {
        dos_close(handle);
        return 0;
    }
    return error == kDosErrAccessDenied ? 0 : 1;
}

void com_startup() {
    rng_seed();  // local calls too
    if (DoorState.local_mode) return;
    if (com_open(kReceiveRingBytes, DoorState.com_irq, DoorState.com_base) != 0) {
        out_local("Cannot Open Communications Port!\r\n");
        door_exit(1);
    }
    // A rate the driver refuses leaves the UART as the BBS set it.
    com_set_line(0, 8);
}

int16_t door_start() {
    clear_local();
    DoorState.start_time = crt::time(nullptr);
    char clock_text[9];
    crt::strtime(clock_text);
    clock_text[5] = '\0';
    copy_field(DoorState.start_clock, clock_text);

    if (read_door_sys() == 1) {
        crt::printf("\n\nCould Not Read %s\n", DoorState.pcboard_mode ? "PCBOARD.SYS" : "DOOR.SYS");
        crt::exit(1);
    }

    // The guard passes every call on to the handler that was there before it.
    DoorState.saved_video_vector = getvect(kVideoVector);
    setvect(kVideoVector, screen_guard);

    com_startup();

    DoorState.saved_break_vector = getvect(kBreakVector);
    setvect(kControlCVector, ignore_break);
    setvect(kBreakVector, ignore_break);
    saved_idle_vector = getvect(kDosIdleVector);
    setvect(kDosIdleVector, lock_wait_idle);

    if (!DoorState.local_mode) {
        if (DoorState.ansi)
            com_put_string(kCallerClearScreen);
        else
            com_put_char(12);
    }
    status_show(0);
    return 0;
}

void door_exit(int16_t code) {
    if (code != -99 && !exiting) {
        exiting = true;
        out_color(kColorYellow);
        out_newlines(2);
        char farewell[96];
        std::snprintf(farewell, sizeof farewell, "Returning to %s.", DoorState.bbs_name);
        out_line(farewell, 0, 1);
        if (!DoorState.local_mode) tick_delay(36);
    }
    exiting = true;
    out_local("\x1b[0;37m");
    if (DoorState.saved_video_vector) setvect(kVideoVector, DoorState.saved_video_vector);
    if (DoorState.saved_break_vector) setvect(kBreakVector, DoorState.saved_break_vector);
    if (saved_idle_vector) setvect(kDosIdleVector, saved_idle_vector);
    if (!DoorState.local_mode) com_close();
    crt::exit(code);
}
