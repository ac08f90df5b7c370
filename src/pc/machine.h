// The PC the door runs on. One Machine owns every device, the BIOS and DOS
// state and the interrupt vector table; tests build a fresh one each time.
//
// Everything happens on the one thread of the door. Hardware interrupts are
// delivered at machine-call boundaries (every call of dos.h and crt.h), and a
// program that polls with nothing to do is put to sleep on the host's input
// until something arrives or its clock next changes (see Pacing).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/bios/keyboard.h"
#include "pc/bios/screen.h"
#include "pc/bios/time_keeper.h"
#include "pc/clock.h"
#include "pc/crt/streams.h"
#include "pc/dos/ansi_sys.h"
#include "pc/dos/dos_kernel.h"
#include "pc/host_link.h"
#include "pc/hw/pic.h"
#include "pc/io_bus.h"
#include "pc/pacing.h"
#include "pc/program/dos.h"
#include "pc/receive_flow.h"
#include "pc/vector_table.h"

namespace pc {

class Machine {
public:
    // Tells the host of itself (HostLink::machine_built) once it is whole.
    // It is not yet the current machine: see CurrentMachine.
    Machine(Clock& clock, HostLink& host, const DriveMap& drives);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Clock& clock() { return m_clock; }
    HostLink& host() { return m_host; }
    IoBus& io() { return m_io; }
    Pic& pic() { return m_pic; }
    Screen& screen() { return m_screen; }
    AnsiSys& ansi_sys() { return m_ansi_sys; }
    Keyboard& keyboard() { return m_keyboard; }
    TimeKeeper& time() { return m_time; }
    DosKernel& dos() { return m_dos; }
    Runtime& runtime() { return m_runtime; }
    Pacing& pacing() { return m_pacing; }
    ReceiveFlow& receive_flow() { return m_receive_flow; }
    uint8_t* bios_data_area() { return m_bda.data(); }

    // The door's latest node status, and a count bumped at every change.
    const NodeStatusRecord& node_status() const { return m_node_status; }
    uint64_t node_status_generation() const { return m_node_status_generation; }
    void set_node_status(const NodeStatusRecord& status);

    // Devices beyond the motherboard (UARTs, the timer's speaker channel):
    // owned here, attached to the bus by whoever adds them.
    template <typename Device>
    Device& add_device(std::unique_ptr<Device> device) {
        Device& ref = *device;
        m_devices.push_back(std::move(device));
        return ref;
    }

    // --- The vector table and the interrupt flag ---------------------------
    InterruptHandler vector(uint8_t number) const { return m_vectors.get(number); }
    void set_vector(uint8_t number, InterruptHandler handler) { m_vectors.set(number, handler); }
    void software_interrupt(uint8_t number, REGS& regs) { m_vectors.call(number, regs); }
    // CLI and STI. Interrupts let on again outside a handler end a hold-off
    // in which the program may have taken a byte from its receive buffer
    // (see ReceiveFlow).
    void set_interrupt_flag(bool enabled) {
        if (enabled && !m_gate.interrupt_flag && !m_receive_flow.in_handler()) m_receive_flow.taken();
        m_gate.set_interrupt_flag(enabled ? 0xFF : 0x00);
    }

    // --- The DOS environment ---------------------------------------------------
    // The program's environment is the host's, with these settings of the
    // machine's own on top; a setting with an empty value hides the host's.
    void set_environment(const std::string& name, const std::string& value) { m_environment[name] = value; }
    // nullptr when the machine has no setting of this name.
    const std::string* environment(const std::string& name) const {
        auto found = m_environment.find(name);
        return found == m_environment.end() ? nullptr : &found->second;
    }

    // A COM port wired to a host descriptor the program names (see
    // com_wire_handle in dos.h): the host hands back a line to it, and a
    // UART at the port's standard place is attached to that. True when the
    // port is wired (or was already).
    bool wire_com(int port, int32_t handle);

    // --- What the host tells the sysop on the local screen ------------------
    // A note for the local screen (the host's own, such as a log it cannot
    // write). The host never writes to the ANSI.SYS device itself: the program's
    // hooks on the video interrupt would run inside the host. The machine
    // writes it through its ANSI.SYS device, as DOS shows a message, where the
    // program next polls a service with nothing to do: a moment between the
    // program's own doings, never inside its screen output or a device.
    void post_note(const std::string& text) { m_notes += text; }
    // Notes posted and not yet shown when the program has ended (the host's
    // line on how the call ended, which the log did not take): the machine
    // writes them itself on the rows below everything the screen shows, what
    // is there scrolling up as on a terminal, through its own video BIOS, so
    // that no hook the program left on the video interrupt runs.
    void show_notes_at_end();

    // --- Pacing --------------------------------------------------------------
    // Every door-facing call starts here: interrupts pending are delivered,
    // and every 256 calls (or sooner, when the program is idle) the machine
    // takes its turn.
    void boundary() { m_gate.cross(); }
    // What the inline calls of dos.h and crt.h cross while this machine is current.
    CallGate& gate() { return m_gate; }
    // Hardware interrupts that are pending, delivered as at a call boundary
    // but without pumping the host: for a host that keeps the devices going
    // while the program is blocked in a call of its own (a shell).
    void service_interrupts() {
        if (m_gate.interrupt_flag && m_pic.has_request()) deliver_interrupts();
    }
    // See Pacing: a service's call that found nothing new (where the
    // host's notes are shown), one that did something, and the sleep until
    // host input or the next timer tick for a service that waits itself.
    void empty_poll() {
        m_pacing.empty_poll();
        if (!m_notes.empty()) [[unlikely]]
            show_notes();  // last, so that the common poll keeps nothing for it
    }
    void activity() { m_pacing.activity(); }
    void idle() { m_pacing.idle(); }

    // The end of the process: DOS handles closed, the host restored, the
    // low 8 bits of code handed to the parent.
    [[noreturn]] void terminate(int code);

private:
    friend struct CallGate;
    void install_bios();
    void deliver_interrupts();
    // The machine's turn at a boundary (see CallGate): an idle program
    // sleeps, unless input can come in instead; else the host pumps.
    void take_turn();
    [[gnu::noinline, gnu::cold]] void show_notes();

    Clock& m_clock;
    HostLink& m_host;
    CallGate m_gate;
    IoBus m_io;
    Pic m_pic;
    std::array<uint8_t, 256> m_bda{};
    Screen m_screen;
    VectorTable m_vectors;
    AnsiSys m_ansi_sys;
    Keyboard m_keyboard;
    TimeKeeper m_time;
    Pacing m_pacing;
    ReceiveFlow m_receive_flow;
    DosKernel m_dos;
    Runtime m_runtime;
    std::vector<std::unique_ptr<PortDevice>> m_devices;
    std::map<std::string, std::string> m_environment;
    NodeStatusRecord m_node_status{};
    uint64_t m_node_status_generation = 0;
    std::string m_notes;
};

// The machine the program runs on, for the door's calls of dos.h and crt.h
// and the handlers in the vector table, which are plain functions with no
// other way to find it. Devices never look here: they are handed what they
// use when they are built.
extern Machine* g_current_machine;
inline Machine& machine() {
    return *g_current_machine;
}

// Makes a machine the current one for its lifetime. There is one program
// running at a time: a second scope while one is open is refused (the
// process stops with a message), as is a scope outliving nothing.
class CurrentMachine {
public:
    explicit CurrentMachine(Machine& machine);
    ~CurrentMachine();
    CurrentMachine(const CurrentMachine&) = delete;
    CurrentMachine& operator=(const CurrentMachine&) = delete;
};

}  // namespace pc
