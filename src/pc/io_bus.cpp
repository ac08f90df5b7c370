/*
 * Builds the port table in two levels: a port's high byte picks a page, its low byte the entry.
 * The constructor points every slot at one shared page, kept first in m_owned, and attach and
 * detach both write through claim.
 */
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
    m_owned.push_back(std::make_unique<Page>());
    m_owned.back()->fill(kNothing);
    m_pages.fill(m_owned.back()->data());
}

PortHandlers& IoBus::claim(uint16_t port) {
    PortHandlers*& page = m_pages[port >> 8];
    // Writing into the shared page would claim the port on every unclaimed page at once, so this
    // slot gets a copy first.
    if (page == m_owned.front()->data()) {
        m_owned.push_back(std::make_unique<Page>(*m_owned.front()));
        page = m_owned.back()->data();
    }
    return page[port & 0xFF];
}

void IoBus::attach(uint16_t first_port, uint16_t count, PortDevice* device) {
    // The counter is wider than a port, so it can pass 0xFFFF and stop: first_port 0xFFFE with
    // count 4 claims 0xFFFE and 0xFFFF, with no wrap to port 0.
    for (unsigned port = first_port; port < first_port + count && port <= 0xFFFF; ++port)
        claim(static_cast<uint16_t>(port)) =
            device ? PortHandlers{device_read, device_write, device} : kNothing;
}

void IoBus::detach(uint16_t first_port, uint16_t count) {
    attach(first_port, count, nullptr);
}

}  // namespace pc
