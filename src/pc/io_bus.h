// The I/O port space. Devices claim ports; a port nobody claims reads 0xFF,
// as a floating ISA bus does, and ignores writes.
//
// Each port holds its own pair of handlers (a plain function and the device
// it belongs to), so an IN or OUT is two table loads and one direct call: a
// device may give each of its registers a handler of its own. The table is
// kept in pages of 256 ports, made when a device first claims a port there;
// every other page is one shared page of nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/program/call_gate.h"

namespace pc {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t read_port(uint16_t port) = 0;
    virtual void write_port(uint16_t port, uint8_t value) = 0;
};

class IoBus {
public:
    IoBus();
    // Every port from first_port on goes to the device's read_port/write_port.
    void attach(uint16_t first_port, uint16_t count, PortDevice* device);
    // One port with handlers of its own.
    void attach_port(uint16_t port, const PortHandlers& handlers) { claim(port) = handlers; }
    void detach(uint16_t first_port, uint16_t count);
    bool claimed(uint16_t port) const { return handlers(port).device != nullptr; }

    uint8_t read(uint16_t port) const {
        const PortHandlers& at = handlers(port);
        return at.read(at.device, port);
    }
    void write(uint16_t port, uint8_t value) const {
        const PortHandlers& at = handlers(port);
        at.write(at.device, port, value);
    }

    // The page table, for the inline port calls of dos.h (CallGate).
    PortHandlers* const* pages() const { return m_pages.data(); }

private:
    using Page = std::array<PortHandlers, 256>;
    const PortHandlers& handlers(uint16_t port) const { return m_pages[port >> 8][port & 0xFF]; }
    PortHandlers& claim(uint16_t port);

    std::array<PortHandlers*, 256> m_pages;
    std::vector<std::unique_ptr<Page>> m_owned;  // the pages some port is claimed on, and nothing
};

}  // namespace pc
