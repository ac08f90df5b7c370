#include "pc/dos/int21.h"

#include "pc/machine.h"

namespace pc {

void dos_interrupt(REGS& regs) {
    Machine& pc = machine();
    // Console output of a byte, most of what a program asks DOS: first.
    if (regs.h.ah == 0x06 && regs.h.dl != 0xFF) {
        pc.console().write(regs.h.dl);
        pc.activity();
        return;
    }
    switch (regs.h.ah) {
        case 0x02:
            pc.console().write(regs.h.dl);
            pc.activity();
            break;
        case 0x06:
            if (regs.h.dl != 0xFF) {
                pc.console().write(regs.h.dl);
                pc.activity();
                break;
            }
            // Direct console input without waiting: ZF set when no key.
            if (pc.keyboard().empty()) {
                set_zero_flag(regs, true);
                regs.h.al = 0;
                pc.empty_poll();
            } else {
                regs.h.al = static_cast<uint8_t>(pc.keyboard().pop());
                set_zero_flag(regs, false);
                pc.activity();
            }
            break;
        case 0x0E:
            pc.dos().set_drive(regs.h.dl + 1u);
            regs.h.al = 26;
            break;
        case 0x19: regs.h.al = static_cast<uint8_t>(pc.dos().current_drive() - 1); break;
        case 0x2A: {
            DosDate date = pc.time().dos_date();
            regs.x.cx = static_cast<uint16_t>(date.year);
            regs.h.dh = static_cast<uint8_t>(date.month);
            regs.h.dl = static_cast<uint8_t>(date.day);
            regs.h.al = static_cast<uint8_t>(date.weekday);
            break;
        }
        case 0x2C: {
            // Reading the clock is waiting for it, as through int 1Ah, whose
            // ticks the hundredths move with.
            DosTime time = pc.time().dos_time();
            regs.h.ch = static_cast<uint8_t>(time.hour);
            regs.h.cl = static_cast<uint8_t>(time.minute);
            regs.h.dh = static_cast<uint8_t>(time.second);
            regs.h.dl = static_cast<uint8_t>(time.hundredths);
            pc.pacing().watch_ticks();
            pc.empty_poll();
            break;
        }
        case 0x30:
            regs.x.ax = 0x0005;  // DOS 5.0
            break;
        case 0x4C: pc.terminate(regs.h.al);
        default:
            regs.x.flags |= kFlagCarry;
            regs.x.ax = 1;  // invalid function
            break;
    }
}

}  // namespace pc
