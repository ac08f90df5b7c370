// The 8259 interrupt controller of the PC (master only: IRQ 0 to 7, vectors
// 08h to 0Fh). Devices drive their request lines; the mask register at port
// 21h and the end-of-interrupt command at port 20h are the program's.
#pragma once

#include <cstdint>

#include "pc/io_bus.h"
#include "pc/program/call_gate.h"

namespace pc {

class Pic final : public PortDevice {
public:
    static constexpr uint16_t kCommandPort = 0x20;
    static constexpr uint16_t kMaskPort = 0x21;
    static constexpr uint8_t kEndOfInterrupt = 0x20;
    static constexpr uint8_t kVectorBase = 0x08;

    // A device's request line; level-sensitive, so a device that still has
    // something to say after the end of interrupt is served again.
    void set_line(int irq, bool raised);

    // The highest-priority request that is raised, unmasked and not below one
    // in service; -1 when there is none.
    int deliverable_irq() const;
    void begin_service(int irq) { m_in_service |= static_cast<uint8_t>(1u << irq); }
    bool has_request() const { return m_unmasked != 0; }
    // The raised requests the mask lets through, kept as the lines and the
    // mask change, so a boundary's check is one load.
    uint8_t unmasked_requests() const { return m_unmasked; }
    // The machine's call gate, told of every change of those requests, so
    // that its check at a boundary is one load (see CallGate).
    void report_to(CallGate* gate) {
        m_gate = gate;
        update_unmasked();
    }

    uint8_t mask() const { return m_mask; }
    uint8_t in_service() const { return m_in_service; }

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

private:
    void update_unmasked() {
        m_unmasked = m_request & static_cast<uint8_t>(~m_mask);
        if (m_gate) m_gate->set_requests(m_unmasked);
    }

    CallGate* m_gate = nullptr;
    uint8_t m_request = 0;
    uint8_t m_mask = 0xFF & ~0x03;  // timer and keyboard on, as DOS leaves it
    uint8_t m_in_service = 0;
    uint8_t m_unmasked = 0;
};

// One request line of the 8259 as a device holds it: the controller and the
// line's number, so a device can raise and lower its IRQ without reaching
// for the rest of the machine.
class IrqLine {
public:
    IrqLine(Pic& pic, int irq) : m_pic(&pic), m_irq(irq) {}
    void set(bool raised) const { m_pic->set_line(m_irq, raised); }
    int number() const { return m_irq; }

private:
    Pic* m_pic;
    int m_irq;
};

}  // namespace pc
