// The I/O port space. Devices claim ports; a port nobody claims reads 0xFF,
// as a floating ISA bus does, and ignores writes.
//
// Each port holds its own pair of handlers (a plain function and the device
// it belongs to), so an IN or OUT is one table load and one direct call: a
// device may give each of its registers a handler of its own.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t read_port(uint16_t port) = 0;
    virtual void write_port(uint16_t port, uint8_t value) = 0;
};

struct PortHandlers {
    uint8_t (*read)(void* device, uint16_t port);
    void (*write)(void* device, uint16_t port, uint8_t value);
    void* device;
};

class IoBus {
public:
    IoBus();
    // Every port from first_port on goes to the device's read_port/write_port.
    void attach(uint16_t first_port, uint16_t count, PortDevice* device);
    // One port with handlers of its own.
    void attach_port(uint16_t port, const PortHandlers& handlers) { m_ports[port] = handlers; }
    void detach(uint16_t first_port, uint16_t count);

    uint8_t read(uint16_t port) const {
        const PortHandlers& at = m_ports[port];
        return at.read(at.device, port);
    }
    void write(uint16_t port, uint8_t value) const {
        const PortHandlers& at = m_ports[port];
        at.write(at.device, port, value);
    }

private:
    std::array<PortHandlers, 0x10000> m_ports;
};

}  // namespace pc
