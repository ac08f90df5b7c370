// Output primitives over DOS direct console output and the serial driver.
#include "console/output.h"

#include <cstring>

#include "console/paging.h"
#include "door/door_state.h"
#include "pc/program/dos.h"
#include "serial/uart_driver.h"

namespace {
constexpr uint16_t kBiosMidnightSegment = 0x40;
constexpr uint16_t kBiosMidnightOffset = 0x70;

// A remote caller whose carrier has dropped: nobody is there to wait for.
bool caller_gone() {
    return !DoorState.local_mode && ComPort.open && !com_carrier();
}
}  // namespace

// One read of the BIOS tick count. Reading it clears the midnight flag, so
// the flag is put back and DOS is asked for the time, which is when DOS moves
// its date on; otherwise the date would stay on yesterday.
uint16_t tick_count() {
    REGS regs{};
    regs.h.ah = 0x00;
    int86(0x1A, &regs, &regs);
    if (regs.h.al != 0) {
        pokeb(kBiosMidnightSegment, kBiosMidnightOffset, 1);
        REGS time_regs{};
        time_regs.h.ah = 0x2C;
        int86(0x21, &time_regs, &time_regs);
    }
    return regs.x.dx;
}

void dos_console_byte(uint8_t byte) {
    REGS regs{};
    regs.h.ah = 0x06;
    regs.h.dl = byte;
    int86(0x21, &regs, &regs);
}

void out_local(const char* text) {
    for (const char* p = text; *p; ++p) dos_console_byte(static_cast<uint8_t>(*p));
}

void out_both(const char* text) {
    out_local(text);
    if (!DoorState.local_mode) com_put_string(text);
}

void out_color(const char* sequence) {
    if (DoorState.ansi) out_both(sequence);
}

void out_line(const char* text, uint8_t bell, uint8_t newline) {
    out_both(text);
    if (newline == 1) out_newlines(1);
    if (bell == 1 && !DoorState.local_mode) com_put_char(7);
}

void out_newlines(uint8_t count) {
    for (unsigned i = 0; i < count; ++i) {
        out_both("\r\n");
        more_check();
    }
}

void out_backspaces(int16_t count) {
    for (int16_t i = 0; i < count; ++i) out_both("\b \b");
}

void clear_local() {
    REGS regs{};
    regs.h.ah = 0x06;
    regs.h.al = 0;     // blank the whole window
    regs.h.bh = 0x07;  // light grey on black
    regs.x.cx = 0x0000;
    regs.h.dh = 22;  // rows 23 and 24 are the status bar's
    regs.h.dl = 79;
    int86(0x10, &regs, &regs);
    regs = REGS{};
    regs.h.ah = 0x02;
    regs.h.bh = 0;
    regs.x.dx = 0x0000;
    int86(0x10, &regs, &regs);
}

void clear_screens() {
    clear_local();
    if (DoorState.local_mode) return;
    if (DoorState.ansi)
        com_put_string(kCallerClearScreen);
    else
        com_put_char(12);
}

// A pause ends early when the caller hangs up, so the door does not sit out
// a thank-you or a banner for nobody: the next output then notices the lost
// carrier, or, after the farewell, the door simply returns.
int16_t tick_delay(uint16_t count) {
    uint16_t reference = tick_count();
    while (count > 0) {
        if (caller_gone()) return 0;
        uint16_t now = tick_count();
        if (now != reference) {
            reference = now;
            --count;
        }
    }
    return 0;
}

char* trim_right(char* text) {
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ') --length;
    text[length] = '\0';
    return text;
}
