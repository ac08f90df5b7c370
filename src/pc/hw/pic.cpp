/*
 * Keeps request, mask and in-service bits, one per IRQ, and picks the next interrupt to deliver
 * from them, the lowest number first.
 */
#include "pc/hw/pic.h"

namespace pc {

void Pic::set_line(int irq, bool raised) {
    // irq must be 0 to 7, or the cast drops the bit.
    auto bit = static_cast<uint8_t>(1u << irq);
    if (raised)
        m_request |= bit;
    else
        m_request &= static_cast<uint8_t>(~bit);
    update_unmasked();
}

int Pic::deliverable_irq() const {
    uint8_t pending = m_request & static_cast<uint8_t>(~m_mask);
    // With IRQ 3 in service, a pending IRQ 1 is returned, but a pending IRQ 4 is not: the scan
    // stops at 3.
    for (int irq = 0; irq < 8; ++irq) {
        auto bit = static_cast<uint8_t>(1u << irq);
        if (m_in_service & bit) return -1;  // an equal or higher priority is being served
        if (pending & bit) return irq;
    }
    return -1;
}

uint8_t Pic::read_port(uint16_t port) {
    return port == kMaskPort ? m_mask : m_request;
}

void Pic::write_port(uint16_t port, uint8_t value) {
    if (port == kMaskPort) {
        m_mask = value;
        update_unmasked();
        return;
    }
    if (value == kEndOfInterrupt) {  // non-specific: clears the highest in service
        for (int irq = 0; irq < 8; ++irq) {
            auto bit = static_cast<uint8_t>(1u << irq);
            if (m_in_service & bit) {
                m_in_service &= static_cast<uint8_t>(~bit);
                break;
            }
        }
    }
}

}  // namespace pc
