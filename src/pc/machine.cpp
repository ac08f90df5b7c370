/*
 * Builds the emulated PC and runs its side of each machine call. The constructor points the call
 * gate at the port and vector tables and fills the vectors with BIOS and DOS handlers;
 * CurrentMachine then publishes machine and gate through two globals, which the plain-function
 * handlers rely on. From there the gate calls back in, either to run pending hardware interrupts
 * or to let the machine pump the host or sleep. Notes, COM wiring and the final exit go through
 * the same machine state.
 */
#include "pc/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "pc/bios/bios_services.h"
#include "pc/bios/video_bios.h"
#include "pc/dos/int21.h"
#include "pc/hw/speaker.h"
#include "pc/hw/uart.h"

namespace pc {

Machine* g_current_machine = nullptr;
CallGate* g_call_gate = nullptr;

void CallGate::deliver_interrupts() {
    machine->deliver_interrupts();
}

void CallGate::take_turn() {
    machine->take_turn();
}

namespace {

// What DOS leaves in the hardware vectors: acknowledge and return.
void unclaimed_irq(REGS&) {
    machine().io().write(Pic::kCommandPort, Pic::kEndOfInterrupt);
}
void empty_handler(REGS&) {}
}  // namespace

Machine::Machine(Clock& clock, HostLink& host, const DriveMap& drives)
    : m_clock(clock),
      m_host(host),
      m_ansi_sys(m_vectors, m_screen),
      m_time(clock, m_bda.data()),
      m_pacing(host, m_time, m_gate),
      m_dos(drives, m_ansi_sys) {
    // The gate holds the bus's page table by pointer, so ports claimed later, such as a UART's,
    // are seen through it without another update.
    m_gate.port_pages = m_io.pages();
    m_gate.vectors = m_vectors.handlers();
    m_gate.machine = this;
    m_pic.report_to(&m_gate);
    m_io.attach(Pic::kCommandPort, 2, &m_pic);
    install_bios();
    attach_speaker(*this);
    m_host.machine_built(this);
}

Machine::~Machine() {
    m_host.machine_built(nullptr);
}

CurrentMachine::CurrentMachine(Machine& machine) {
    if (g_current_machine) {
        std::fputs("quillo: a machine is already running; one program runs at a time\n", stderr);
        std::abort();
    }
    g_current_machine = &machine;
    g_call_gate = &machine.gate();
}

CurrentMachine::~CurrentMachine() {
    g_current_machine = nullptr;
    g_call_gate = nullptr;
}

void Machine::install_bios() {
    // The fill must come first, since it would wipe out the specific handlers set below.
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
    // Remembered because a handler that lets interrupts on again can be interrupted itself: the
    // inner call then puts back true, and only the outermost puts back false.
    const bool nested = m_receive_flow.in_handler();
    while (m_gate.interrupt_flag && (irq = m_pic.deliverable_irq()) >= 0) {
        // The CPU's entry into a handler: flags saved, IF cleared; IRET restores them.
        m_pic.begin_service(irq);
        m_gate.set_interrupt_flag(0x00);
        m_receive_flow.set_in_handler(true);
        REGS regs{};
        m_vectors.call(static_cast<uint8_t>(Pic::kVectorBase + irq), regs);
        m_receive_flow.set_in_handler(nested);
        // Set on the gate directly: Machine::set_interrupt_flag would take this return for the end
        // of a program's hold-off and call taken().
        m_gate.set_interrupt_flag(0xFF);
    }
}

void Machine::take_turn() {
    if (!m_pacing.idle_due()) {
        m_host.pump();
        return;
    }
    // Nothing sleeps while input waits: what a receiver held back for lack
    // of room comes in if there is room now, and an interrupt to deliver is
    // work for the program.
    m_receive_flow.top_up();
    if (m_gate.pending)
        m_pacing.activity();
    else
        m_pacing.idle();
    // Checked afresh, since an interrupt may have become pending during the sleep.
    if (m_gate.pending) deliver_interrupts();
}

void Machine::show_notes() {
    std::string notes;
    // Emptied before writing, so a video hook that polls and lands here again finds no notes to
    // repeat.
    notes.swap(m_notes);
    for (char c : notes) m_ansi_sys.write(static_cast<uint8_t>(c));
}

void Machine::show_notes_at_end() {
    std::string notes;
    notes.swap(m_notes);
    const size_t text = notes.find_first_not_of("\r\n");
    if (text == std::string::npos) return;
    auto shows_something = [&](int row) {
        for (int column = 0; column < Screen::kColumns; ++column)
            if (m_screen.at(row, column).shows_something()) return true;
        return false;
    };
    // Ends at -1 on a blank screen; the notes then start on row 0 with no line break before them.
    int last = Screen::kRows - 1;
    while (last >= 0 && !shows_something(last)) --last;
    auto video = [](uint8_t function, uint8_t al, uint16_t dx = 0) {
        REGS regs{};
        regs.h.ah = function;
        regs.h.al = al;
        regs.x.dx = dx;
        bios_video_interrupt(regs);  // the BIOS's own, not the vector's
    };
    // The row goes in DH: with text last on row 5, DX is 0500h, and the CR and LF below move on to
    // row 6.
    video(0x02, 0, static_cast<uint16_t>(std::max(last, 0) << 8));
    if (last >= 0) {
        video(0x0E, '\r');
        video(0x0E, '\n');
    }
    for (size_t at = text; at < notes.size(); ++at) video(0x0E, static_cast<uint8_t>(notes[at]));
}

void Machine::set_node_status(const NodeStatusRecord& status) {
    m_node_status = status;
    // Whatever the door left unterminated is cut at the end of its field.
    m_node_status.caller[sizeof m_node_status.caller - 1] = '\0';
    m_node_status.activity[sizeof m_node_status.activity - 1] = '\0';
    m_node_status.ended[sizeof m_node_status.ended - 1] = '\0';
    ++m_node_status_generation;
}

bool Machine::wire_com(int port, int32_t handle) {
    if (port < 1 || port > 4) return false;
    const ComPlace& place = kComPlaces[port - 1];
    // Comes before the handle check, so a port already claimed reports true whatever handle is
    // passed.
    if (m_io.claimed(place.base)) return true;
    if (handle < 0 || handle > 65535) return false;
    Line* line = m_host.line_for_handle(port, static_cast<int>(handle));
    if (!line) return false;
    attach_uart(*this, place.base, place.irq, *line);
    return true;
}

void Machine::terminate(int code) {
    m_dos.close_all();
    m_host.terminate(code);
    std::abort();  // a host that came back from terminate is broken
}

}  // namespace pc
