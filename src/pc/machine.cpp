/*
 * Assembles the machine and carries hardware interrupts from the Pic to the handlers in the vector
 * table. The constructor gives the call gate pointers into the machine's own tables, and the gate
 * calls back here to deliver interrupts or pump the host. Handlers are plain functions, so they
 * reach the machine through the global that CurrentMachine sets.
 */
#include "pc/machine.h"

#include <cstdio>
#include <cstdlib>

#include "pc/bios/bios_services.h"
#include "pc/bios/video_bios.h"
#include "pc/dos/int21.h"
#include "pc/hw/speaker.h"

namespace pc {

Machine* g_current_machine = nullptr;
CallGate* g_call_gate = nullptr;

void CallGate::deliver_interrupts() {
    machine->deliver_interrupts();
}

void CallGate::pump_host() {
    machine->host().pump();
}

namespace {

// What DOS leaves in the hardware vectors: acknowledge and return.
void unclaimed_irq(REGS&) {
    machine().io().write(Pic::kCommandPort, Pic::kEndOfInterrupt);
}
void empty_handler(REGS&) {}
}  // namespace

// Members are built in the header's order, so m_vectors, m_bda, m_time and m_console must stay
// declared ahead of the members that take them here.
Machine::Machine(Clock& clock, HostLink& host, const DriveMap& drives)
    : m_clock(clock),
      m_host(host),
      m_console(m_vectors),
      m_time(clock, m_bda.data()),
      m_pacing(host, m_time),
      m_dos(drives, m_console) {
    m_gate.requests = m_pic.unmasked_requests_address();
    m_gate.port_pages = m_io.pages();
    m_gate.vectors = m_vectors.handlers();
    m_gate.machine = this;
    m_io.attach(Pic::kCommandPort, 2, &m_pic);
    install_bios();
    attach_speaker(*this);
    m_host.machine_built(this);
}

Machine::~Machine() {
    // Runs before any member is destroyed, so the host drops its pointer while the machine is
    // still whole.
    m_host.machine_built(nullptr);
}

CurrentMachine::CurrentMachine(Machine& machine) {
    if (g_current_machine) {
        std::fputs("quillo: a machine is already running; one program runs at a time\n", stderr);
        std::abort();
    }
    // Only addresses are kept, so the machine must outlive this scope.
    g_current_machine = &machine;
    g_call_gate = &machine.gate();
}

CurrentMachine::~CurrentMachine() {
    g_current_machine = nullptr;
    g_call_gate = nullptr;
}

void Machine::install_bios() {
    // Filling comes first because the calls below overwrite single entries; a vector left null
    // would crash when called.
    m_vectors.fill(empty_handler);
    for (uint8_t irq = 0; irq < 8; ++irq)
        m_vectors.set(static_cast<uint8_t>(Pic::kVectorBase + irq), unclaimed_irq);
    m_vectors.set(0x10, bios_video_interrupt);
    m_vectors.set(0x16, bios_keyboard_interrupt);
    m_vectors.set(0x1A, bios_timer_interrupt);
    m_vectors.set(0x21, dos_interrupt);
}

void Machine::deliver_interrupts() {
    int irq;
    // The flag is tested before the Pic is asked. While a handler runs the flag is 0, so a nested
    // call returns at once; afterwards it is set again, even if the handler changed it, and the
    // loop takes the next request.
    while (m_gate.interrupt_flag && (irq = m_pic.deliverable_irq()) >= 0) {
        // The CPU's entry into a handler: flags saved, IF cleared; IRET restores them.
        m_pic.begin_service(irq);
        m_gate.interrupt_flag = 0x00;
        REGS regs{};
        m_vectors.call(static_cast<uint8_t>(Pic::kVectorBase + irq), regs);
        m_gate.interrupt_flag = 0xFF;
    }
}

void Machine::set_node_status(const NodeStatusRecord& status) {
    m_node_status = status;
    // Whatever the door left unterminated is cut at the end of its field.
    m_node_status.caller[sizeof m_node_status.caller - 1] = '\0';
    m_node_status.activity[sizeof m_node_status.activity - 1] = '\0';
    m_node_status.ended[sizeof m_node_status.ended - 1] = '\0';
    // Counts every call, even one that stores an identical record.
    ++m_node_status_generation;
}

bool Machine::wire_com(int port, int32_t handle) {
    struct Place {
        uint16_t base;
        int irq;
    };
    static constexpr Place kPlaces[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
    if (port < 1 || port > 4) return false;
    const Place& place = kPlaces[port - 1];
    // Tested before the handle, so a port whose base is already claimed answers true whatever
    // handle is passed. Port 2, for example, takes kPlaces[1] and looks at 0x2F8.
    if (m_io.claimed(place.base)) return true;
    if (handle < 0 || handle > 65535) return false;
    return m_host.wire_com(port, place.base, place.irq, static_cast<int>(handle));
}

void Machine::terminate(int code) {
    // Files are closed first because no destructor of the machine runs once the host ends the
    // process.
    m_dos.close_all();
    m_host.terminate(code);
    std::abort();  // a host that came back from terminate is broken
}

}  // namespace pc
