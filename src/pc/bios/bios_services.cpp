#include "pc/bios/bios_services.h"
#include "pc/vector_table.h"

#include "pc/machine.h"

namespace pc {

namespace {
// Everything int 16h does but the check that finds no key, kept out of line
// so that check saves no registers.
[[gnu::noinline]] void keyboard_service(Machine& pc, REGS& regs) {
    Keyboard& keyboard = pc.keyboard();
    switch (regs.h.ah) {
        case 0x00:
        case 0x10:
            while (keyboard.empty()) pc.idle();
            regs.x.ax = keyboard.pop();
            pc.activity();
            break;
        case 0x01:
        case 0x11:
            if (keyboard.empty()) {
                set_zero_flag(regs, true);
                pc.empty_poll();
            } else {
                regs.x.ax = keyboard.peek();
                set_zero_flag(regs, false);
            }
            break;
        case 0x02:
            regs.h.al = 0;  // shift flags: none held
            break;
        default: break;
    }
}
}  // namespace

void bios_keyboard_interrupt(REGS& regs) {
    Machine& pc = machine();
    // A program's check for a key while it works, and no key: first, and
    // with nothing else to do.
    if (regs.h.ah == 0x01 && pc.keyboard().empty()) {
        set_zero_flag(regs, true);
        pc.empty_poll();
        return;
    }
    keyboard_service(pc, regs);
}

void bios_timer_interrupt(REGS& regs) {
    Machine& pc = machine();
    if (regs.h.ah != 0x00) return;
    uint8_t midnight = 0;
    uint32_t ticks = pc.time().read_ticks(&midnight);
    regs.x.cx = static_cast<uint16_t>(ticks >> 16);
    regs.x.dx = static_cast<uint16_t>(ticks);
    regs.h.al = midnight;
    // Reading the clock is waiting for it, and this one changes at every tick.
    pc.pacing().watch_ticks();
    pc.empty_poll();
}

}  // namespace pc
