// The PC speaker: channel 2 of the 8253 timer (control port 43h, data port
// 42h) sets the pitch; bits 0 (timer 2 gate) and 1 (speaker data) of port 61h
// switch it on. The host hears it as the terminal bell, or not at all.
#pragma once

#include <cstdint>

#include "pc/io_bus.h"

namespace pc {

class HostLink;

class Speaker final : public PortDevice {
public:
    static constexpr uint16_t kChannel2Port = 0x42;
    static constexpr uint16_t kControlPort = 0x43;
    static constexpr uint16_t kGatePort = 0x61;
    static constexpr uint32_t kTimerHz = 1'193'180;

    explicit Speaker(HostLink& host) : m_host(host) {}

    uint8_t read_port(uint16_t port) override;
    void write_port(uint16_t port, uint8_t value) override;

    uint16_t divisor() const { return m_divisor; }
    bool sounding() const { return (m_gate & 0x03) == 0x03; }
    unsigned frequency_hz() const { return m_divisor ? kTimerHz / m_divisor : kTimerHz / 65536; }

private:
    void update();

    HostLink& m_host;
    uint16_t m_divisor = 0;
    uint8_t m_latch_low = 0;
    bool m_expect_high = false;
    uint8_t m_gate = 0;
    bool m_was_sounding = false;
    unsigned m_sounding_hz = 0;
};

// Puts the speaker on the machine's bus.
Speaker& attach_speaker(class Machine& machine);

}  // namespace pc
