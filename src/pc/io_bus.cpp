#include "pc/io_bus.h"

namespace pc {

namespace {
uint8_t floating_read(void*, uint16_t) {
    return 0xFF;
}
void ignored_write(void*, uint16_t, uint8_t) {}

uint8_t device_read(void* device, uint16_t port) {
    return static_cast<PortDevice*>(device)->read_port(port);
}
void device_write(void* device, uint16_t port, uint8_t value) {
    static_cast<PortDevice*>(device)->write_port(port, value);
}

constexpr PortHandlers kNothing{floating_read, ignored_write, nullptr};
}  // namespace

IoBus::IoBus() {
    m_ports.fill(kNothing);
}

void IoBus::attach(uint16_t first_port, uint16_t count, PortDevice* device) {
    for (unsigned i = 0; i < count && first_port + i < m_ports.size(); ++i)
        m_ports[first_port + i] = device ? PortHandlers{device_read, device_write, device} : kNothing;
}

void IoBus::detach(uint16_t first_port, uint16_t count) {
    attach(first_port, count, nullptr);
}

}  // namespace pc
