// The machine-call boundary as the inline calls of dos.h and crt.h cross it.
//
// At each crossing pending hardware interrupts are delivered and, every 256
// calls or sooner when the machine asks for it, the machine has its turn (the
// host moves input in, or an idle program sleeps); then a port access or
// software interrupt goes through the machine's port and vector tables
// directly. The common call (nothing pending, not the machine's turn) never leaves the caller: two loads and
// a test, a count, then a table load and one direct call of the device's register handler or the installed
// vector. Only interrupts to deliver and the machine's turn go out of line, to the machine.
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
// device they belong to. Padded to 32 bytes so that finding a port's entry
// in its page is one shift.
struct alignas(32) PortHandlers {
    uint8_t (*read)(void* device, uint16_t port);
    void (*write)(void* device, uint16_t port, uint8_t value);
    void* device;
};

struct CallGate {
    uint8_t requests = 0;                       // the PIC's raised and unmasked requests, as it reports them
    uint8_t interrupt_flag = 0xFF;              // IF as a mask over the requests: FFh set, 0 clear
    uint8_t pending = 0;                        // requests & interrupt_flag: what a crossing delivers
    uint8_t calls = 0;                          // wraps to 0 at every 256th call: the machine's turn
    PortHandlers* const* port_pages = nullptr;  // 256 pages of 256 ports
    const InterruptHandler* vectors = nullptr;  // the 256 vectors
    Machine* machine = nullptr;

    void cross() {
        if (pending) deliver_interrupts();
        if (++calls == 0) take_turn();
    }
    void set_requests(uint8_t unmasked) {
        requests = unmasked;
        pending = requests & interrupt_flag;
    }
    void set_interrupt_flag(uint8_t mask) {
        interrupt_flag = mask;
        pending = requests & interrupt_flag;
    }
    // The machine has work of its own for the next crossing (a program idle
    // long enough to sleep): that crossing is its turn, as the 256th is.
    void ask_turn() { calls = 0xFF; }
    const PortHandlers& port(uint16_t number) const { return port_pages[number >> 8][number & 0xFF]; }

    void deliver_interrupts();
    void take_turn();
};

// The gate of the current machine (see CurrentMachine in machine.h).
extern CallGate* g_call_gate;

}  // namespace pc
