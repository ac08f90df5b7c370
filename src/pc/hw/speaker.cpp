/*
 * Turns the program's writes to the timer and gate ports into a pitch for the host. A completed
 * divisor and a gate write both end in update(), which calls the host only when the tone changes,
 * passing 0 for silence.
 */
#include "pc/hw/speaker.h"

#include "pc/machine.h"

namespace pc {

uint8_t Speaker::read_port(uint16_t port) {
    if (port == kGatePort) return m_gate;
    return 0xFF;  // the timer's counters are not read back
}

void Speaker::write_port(uint16_t port, uint8_t value) {
    switch (port) {
        case kControlPort:
            // Only channel 2 with low-then-high access is modelled.
            if ((value >> 6) == 2) m_expect_high = false;
            break;
        case kChannel2Port:
            if (!m_expect_high) {
                m_latch_low = value;
                m_expect_high = true;
            } else {
                // Bytes A9h then 04h make 04A9h, or 1193, which gives 1000 Hz; until the high byte
                // comes, the old divisor stays in force.
                m_divisor = static_cast<uint16_t>(value << 8 | m_latch_low);
                m_expect_high = false;
                update();
            }
            break;
        case kGatePort:
            m_gate = value;
            update();
            break;
        default: break;
    }
}

void Speaker::update() {
    bool sounding_now = sounding();
    unsigned hz = sounding_now ? frequency_hz() : 0;
    if (sounding_now != m_was_sounding || hz != m_sounding_hz) m_host.speaker(hz);
    m_was_sounding = sounding_now;
    m_sounding_hz = hz;
}

Speaker& attach_speaker(Machine& machine) {
    Speaker& speaker = machine.add_device(std::make_unique<Speaker>(machine.host()));
    // Two ports from 42h, so this takes in the control port too.
    machine.io().attach(Speaker::kChannel2Port, 2, &speaker);
    machine.io().attach(Speaker::kGatePort, 1, &speaker);
    return speaker;
}

}  // namespace pc
