#include "pc/dos/int21.h"

#include "pc/machine.h"
#include "pc/service_table.h"

namespace pc {

namespace {

// Function 02h: the byte in DL to the console (06h too, what a program asks
// DOS most).
void console_output(Machine& pc, REGS& regs) {
    pc.ansi_sys().write(regs.h.dl);
    pc.activity();
}

// Function 06h, direct console I/O: the byte in DL to the console or, with
// DL = FFh, a key without waiting for one (ZF set when there is none).
void direct_console_io(Machine& pc, REGS& regs) {
    if (regs.h.dl != 0xFF) [[likely]] {
        console_output(pc, regs);
    } else if (pc.keyboard().empty()) {
        set_zero_flag(regs, true);
        regs.h.al = 0;
        pc.empty_poll();
    } else {
        regs.h.al = static_cast<uint8_t>(pc.keyboard().pop());
        set_zero_flag(regs, false);
        pc.activity();
    }
}

void set_drive(Machine& pc, REGS& regs) {
    pc.dos().set_drive(regs.h.dl + 1u);
    regs.h.al = 26;
}

void current_drive(Machine& pc, REGS& regs) {
    regs.h.al = static_cast<uint8_t>(pc.dos().current_drive() - 1);
}

void get_date(Machine& pc, REGS& regs) {
    DosDate date = pc.time().dos_date();
    regs.x.cx = static_cast<uint16_t>(date.year);
    regs.h.dh = static_cast<uint8_t>(date.month);
    regs.h.dl = static_cast<uint8_t>(date.day);
    regs.h.al = static_cast<uint8_t>(date.weekday);
}

// Reading the clock is waiting for it, as through int 1Ah, whose ticks the
// hundredths move with.
void get_time(Machine& pc, REGS& regs) {
    DosTime time = pc.time().dos_time();
    regs.h.ch = static_cast<uint8_t>(time.hour);
    regs.h.cl = static_cast<uint8_t>(time.minute);
    regs.h.dh = static_cast<uint8_t>(time.second);
    regs.h.dl = static_cast<uint8_t>(time.hundredths);
    pc.pacing().watch_ticks();
    pc.empty_poll();
}

void get_version(Machine&, REGS& regs) {
    regs.x.ax = 0x0005;  // DOS 5.0
}

[[noreturn]] void end_program(Machine& pc, REGS& regs) {
    pc.terminate(regs.h.al);
}

void invalid_function(Machine&, REGS& regs) {
    regs.x.flags |= kFlagCarry;
    regs.x.ax = 1;  // error 1, invalid function
}

// The functions by AH; any other is refused.
using DosFunction = void (*)(Machine& pc, REGS& regs);
constexpr auto kFunctions = service_table<DosFunction>(invalid_function, {{0x02, console_output},
                                                                          {0x06, direct_console_io},
                                                                          {0x0E, set_drive},
                                                                          {0x19, current_drive},
                                                                          {0x2A, get_date},
                                                                          {0x2C, get_time},
                                                                          {0x30, get_version},
                                                                          {0x4C, end_program}});

}  // namespace

void dos_interrupt(REGS& regs) {
    kFunctions[regs.h.ah](machine(), regs);
}

}  // namespace pc
