// Tells the sysop when the door listens on another IRQ than the one its COM3
// or COM4 is wired to, or where a port it never opened is wired: the door opens the UART for interrupts, but
// the line the UART drives stays masked at the 8259, so nothing the caller types ever reaches the door
// (QUILLO.CNF lines 4 and 5 against --com3 WIRING@BASE,IRQ).
#pragma once

#include <string>
#include <vector>

#include "pc/hw/pic.h"
#include "pc/hw/uart.h"

namespace host {

class ComIrqCheck {
public:
    void watch(int com_number, const pc::Uart& uart) { m_ports.push_back({com_number, &uart, false}); }
    // A message for each port found opened on the wrong line, once; empty
    // when there is nothing (new) to tell.
    std::string check(const pc::Pic& pic);
    // Where each port the door never opened is wired, one line each: said
    // when the door could not start, beside the IRQ and base it tried.
    std::string unopened() const;

private:
    struct Watched {
        int com_number;
        const pc::Uart* uart;
        bool settled;  // told, or found opened on its own line
    };
    std::vector<Watched> m_ports;
};

}  // namespace host
