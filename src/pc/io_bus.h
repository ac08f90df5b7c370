// The I/O port space. Devices claim ranges of ports; a port nobody claims
// reads 0xFF, as a floating ISA bus does, and ignores writes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace pc {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t read_port(uint16_t port) = 0;
    virtual void write_port(uint16_t port, uint8_t value) = 0;
};

class IoBus {
public:
    IoBus() { m_devices.fill(nullptr); }
    void attach(uint16_t first_port, uint16_t count, PortDevice* device);
    void detach(uint16_t first_port, uint16_t count);
    bool claimed(uint16_t port) const { return m_devices[port] != nullptr; }

    uint8_t read(uint16_t port) const {
        PortDevice* device = m_devices[port];
        return device ? device->read_port(port) : 0xFF;
    }
    void write(uint16_t port, uint8_t value) const {
        if (PortDevice* device = m_devices[port]) device->write_port(port, value);
    }

private:
    std::array<PortDevice*, 0x10000> m_devices;
};

}  // namespace pc
