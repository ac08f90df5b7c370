// A caller for tests: the bytes the script has the caller send, everything the
// door sends back, and a carrier the script can drop.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "pc/line.h"
#include "pc/machine.h"

namespace quillo_test {

class ScriptedLine final : public pc::Line {
public:
    // Puts a UART at base/irq on the machine, wired to this line.
    ScriptedLine(pc::Machine& machine, uint16_t base, int irq);

    void arrive(const std::string& bytes) {
        for (char c : bytes) m_input.push_back(static_cast<uint8_t>(c));
        deliver();
    }
    void hang_up() {
        m_carrier = false;
        deliver();
    }
    // Lets the UART see what has arrived.
    void deliver();
    const std::string& received() const { return m_received; }

    size_t receive(uint8_t* buffer, size_t capacity) override {
        size_t count = 0;
        while (count < capacity && !m_input.empty()) {
            buffer[count++] = m_input.front();
            m_input.pop_front();
        }
        return count;
    }
    bool has_input() const override { return !m_input.empty(); }
    void send(uint8_t byte) override {
        if (m_carrier) m_received.push_back(static_cast<char>(byte));
    }
    pc::ModemLines modem() const override { return {m_carrier, m_carrier, m_carrier, false}; }
    void set_control(bool, bool) override {}
    void set_format(unsigned, uint8_t) override {}

private:
    std::deque<uint8_t> m_input;
    std::string m_received;
    bool m_carrier = true;
    void* m_uart = nullptr;
};

}  // namespace quillo_test
