/*
 * Compares the IRQ a watched port is wired to with the interrupt mask of the 8259, once the door
 * has opened that port's UART for interrupts. check may be called again and again: it judges a
 * port on the first call that finds it opened and then leaves it alone. unopened reads the same
 * list, changes nothing, and reports the ports still not opened.
 */
#include "host/com_irq_check.h"

#include <cstdio>

namespace host {

namespace {
// The timer and the keyboard, which DOS leaves unmasked.
constexpr uint8_t kSystemLines = 0x03;
}  // namespace

std::string ComIrqCheck::check(const pc::Pic& pic) {
    std::string told;
    for (Watched& port : m_ports) {
        if (port.settled || !port.uart->interrupts_opened()) continue;
        // Set before the verdict, so a port found on its right line is not looked at again either,
        // even if the mask changes later.
        port.settled = true;
        const int wired = port.uart->irq();
        if ((pic.mask() & (1u << wired)) == 0) continue;  // the door listens where the port is
        std::string unmasked;
        // A set mask bit means a silenced line. With the port wired to IRQ 4 and a mask of F4h,
        // bit 4 is set and bit 3 clear, so the message names IRQ 3.
        for (int line = 2; line < 8; ++line)
            if ((pic.mask() & (1u << line)) == 0 && ((1u << line) & kSystemLines) == 0)
                unmasked += (unmasked.empty() ? "" : ", ") + std::to_string(line);
        char text[320];
        std::snprintf(text, sizeof text,
                      "COM%d is wired at %Xh with IRQ %d, but the door listens on IRQ %s: nothing the caller "
                      "types will reach it; make QUILLO.CNF lines 4 and 5 say %d and %X, or wire --com%d "
                      "WIRING@%X,%s",
                      port.com_number, port.uart->base(), wired, unmasked.empty() ? "none" : unmasked.c_str(),
                      wired, port.uart->base(), port.com_number, port.uart->base(),
                      unmasked.empty() ? "IRQ" : unmasked.c_str());
        told += text;
        told += '\n';
    }
    return told;
}

std::string ComIrqCheck::unopened() const {
    std::string told;
    for (const Watched& port : m_ports) {
        if (port.uart->interrupts_opened()) continue;
        char text[200];
        std::snprintf(
            text, sizeof text,
            "COM%d is wired at %Xh with IRQ %d, and the door did not open it: QUILLO.CNF lines 4 and 5 "
            "say where the door looks for it",
            port.com_number, port.uart->base(), port.uart->irq());
        told += text;
        told += '\n';
    }
    return told;
}

}  // namespace host
