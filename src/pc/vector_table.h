// The interrupt vector table: one handler for each of the 256 vectors, the
// BIOS's and DOS's at first, the program's where it sets its own.
#pragma once

#include <array>
#include <cstdint>

#include "pc/program/dos.h"

namespace pc {

class VectorTable {
public:
    InterruptHandler get(uint8_t number) const { return m_handlers[number]; }
    void set(uint8_t number, InterruptHandler handler) { m_handlers[number] = handler; }
    // A software interrupt: the handler in the vector, whoever put it there.
    void call(uint8_t number, REGS& regs) const { m_handlers[number](regs); }
    void fill(InterruptHandler handler) { m_handlers.fill(handler); }
    // The table itself, for the inline int86 of dos.h (CallGate).
    const InterruptHandler* handlers() const { return m_handlers.data(); }

private:
    std::array<InterruptHandler, 256> m_handlers{};
};

// A handler's answer in the zero flag (int 16h and int 21h use it for "no key").
inline void set_zero_flag(REGS& regs, bool set) {
    regs.x.flags = static_cast<uint16_t>(set ? regs.x.flags | kFlagZero : regs.x.flags & ~kFlagZero);
}

}  // namespace pc
