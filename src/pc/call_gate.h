// The machine-call boundary as the inline calls of dos.h and crt.h cross it.
//
// At each crossing pending hardware interrupts are delivered and, every 256
// calls, the host has its turn; then a port access or software interrupt
// goes through the machine's port and vector tables directly. The common call (nothing pending, not the
// host's turn) never leaves the caller: two loads and a test, a count, then a table load and one direct call
// of the device's register handler or the installed vector. Only interrupts to deliver and the host's turn go
// out of line, to the machine.
#pragma once

#include <cstdint>

union REGS;

// An interrupt vector: the address of a handler. A handler receives the
// registers of the interrupted call and may change them; chaining to the
// previous handler is a plain call of the saved vector.
using InterruptHandler = void (*)(REGS& regs);

namespace pc {

class Machine;

// What one I/O port does: a plain function for IN and one for OUT, and the
// device they belong to.
struct PortHandlers {
    uint8_t (*read)(void* device, uint16_t port);
    void (*write)(void* device, uint16_t port, uint8_t value);
    void* device;
};

struct CallGate {
    const uint8_t* requests = nullptr;          // the PIC's raised and unmasked requests
    uint8_t interrupt_flag = 0xFF;              // IF as a mask over the requests: FFh set, 0 clear
    uint8_t calls = 0;                          // wraps to 0 at every 256th call: the host's turn
    PortHandlers* const* port_pages = nullptr;  // 256 pages of 256 ports
    const InterruptHandler* vectors = nullptr;  // the 256 vectors
    Machine* machine = nullptr;

    void cross() {
        if (*requests & interrupt_flag) deliver_interrupts();
        if (++calls == 0) pump_host();
    }
    const PortHandlers& port(uint16_t number) const { return port_pages[number >> 8][number & 0xFF]; }

    void deliver_interrupts();
    void pump_host();
};

// The gate of the current machine (see CurrentMachine in machine.h).
extern CallGate* g_call_gate;

}  // namespace pc
