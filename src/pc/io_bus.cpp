#include "pc/io_bus.h"

namespace pc {

void IoBus::attach(uint16_t first_port, uint16_t count, PortDevice* device) {
    for (unsigned i = 0; i < count && first_port + i < m_devices.size(); ++i)
        m_devices[first_port + i] = device;
}

void IoBus::detach(uint16_t first_port, uint16_t count) {
    attach(first_port, count, nullptr);
}

}  // namespace pc
