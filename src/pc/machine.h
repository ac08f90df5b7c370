// The PC the door runs on. One Machine owns every device, the BIOS and DOS
// state and the interrupt vector table; tests build a fresh one each time.
//
// Everything happens on the one thread of the door. Hardware interrupts are
// delivered at machine-call boundaries (every call of dos.h and crt.h), and a
// program that polls with nothing to do is put to sleep on the host's input
// until something arrives or the next timer tick is due.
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
#include "pc/dos.h"
#include "pc/dos/ansi_console.h"
#include "pc/dos/dos_kernel.h"
#include "pc/hw/pic.h"
#include "pc/io_bus.h"

namespace pc {

// How the machine meets the world outside it: the host's terminal, lines,
// signals. The real one sleeps in poll(2); the test one runs a script.
class HostLink {
public:
    virtual ~HostLink() = default;
    // Moves input that has arrived (keys, line bytes, signals) into the
    // devices. Never blocks.
    virtual void pump() = 0;
    // The program is polling with nothing to do: flush output, then block
    // until input arrives or the machine's clock reaches deadline_ns, then pump.
    virtual void wait(int64_t deadline_ns) = 0;
    // The speaker: the BIOS bell, or a tone gated on port 61h (0 Hz = silent).
    virtual void bell() {}
    virtual void speaker(unsigned frequency_hz) { (void)frequency_hz; }
    // An interactive command interpreter in the foreground, started in this
    // host directory; returns when the sysop leaves it, with its exit status,
    // or at once with -1 when there is nothing to run it on. The host keeps
    // the machine's lines serviced and their interrupts delivered meanwhile.
    virtual int run_shell(const std::string& host_directory) {
        (void)host_directory;
        return -1;
    }
    // Wires COM port `port` (1 to 4) at base/irq to the host descriptor
    // `handle` the program was given; false when the host cannot.
    virtual bool wire_com(int port, uint16_t base, int irq, int handle) {
        (void)port, (void)base, (void)irq, (void)handle;
        return false;
    }
    // The process ends with this code: put the host back as it was found,
    // report, and leave. Never returns.
    [[noreturn]] virtual void terminate(int code) = 0;
};

class Machine {
public:
    Machine(Clock& clock, HostLink& host, const DriveMap& drives);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Clock& clock() { return m_clock; }
    HostLink& host() { return m_host; }
    IoBus& io() { return m_io; }
    Pic& pic() { return m_pic; }
    Screen& screen() { return m_screen; }
    AnsiConsole& console() { return m_console; }
    Keyboard& keyboard() { return m_keyboard; }
    TimeKeeper& time() { return m_time; }
    DosKernel& dos() { return m_dos; }
    Runtime& runtime() { return m_runtime; }
    uint8_t* bios_data_area() { return m_bda.data(); }

    // Devices beyond the motherboard (UARTs, the timer's speaker channel):
    // owned here, attached to the bus by whoever adds them.
    template <typename Device>
    Device& add_device(std::unique_ptr<Device> device) {
        Device& ref = *device;
        m_devices.push_back(std::move(device));
        return ref;
    }

    // --- The vector table and the interrupt flag ---------------------------
    InterruptHandler vector(uint8_t number) const { return m_vectors[number]; }
    void set_vector(uint8_t number, InterruptHandler handler) { m_vectors[number] = handler; }
    void software_interrupt(uint8_t number, REGS& regs) { m_vectors[number](regs); }
    bool interrupts_enabled() const { return m_interrupt_flag; }
    void set_interrupt_flag(bool enabled) { m_interrupt_flag = enabled; }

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
    // com_wire_handle in dos.h); true when the port is wired.
    bool wire_com(int port, int32_t handle);

    // --- Pacing --------------------------------------------------------------
    // Every door-facing call starts here.
    void boundary() {
        if (m_interrupt_flag && m_pic.has_request()) deliver_interrupts();
        if ((++m_calls & kPumpEvery) == 0) m_host.pump();
    }
    // Hardware interrupts that are pending, delivered as at a call boundary
    // but without pumping the host: for a host that keeps the devices going
    // while the program is blocked in a call of its own (a shell).
    void service_interrupts() {
        if (m_interrupt_flag && m_pic.has_request()) deliver_interrupts();
    }
    // A call that found nothing new (no key, the same tick, an idle line).
    // Enough of them in a row and the machine sleeps until input or the next tick.
    void empty_poll() {
        if (++m_empty_polls >= kIdleThreshold) idle();
    }
    // A call that did something (output, a key taken, a file touched).
    void activity() { m_empty_polls = 0; }
    // Sleep until host input arrives or the next timer tick is due.
    void idle();

    // The end of the process: DOS handles closed, the host restored, the
    // low 8 bits of code handed to the parent.
    [[noreturn]] void terminate(int code);

private:
    static constexpr uint64_t kPumpEvery = 255;  // pump host input every 256 calls
    static constexpr int kIdleThreshold = 32;

    void install_bios();
    void deliver_interrupts();

    Clock& m_clock;
    HostLink& m_host;
    IoBus m_io;
    Pic m_pic;
    std::array<uint8_t, 256> m_bda{};
    Screen m_screen;
    AnsiConsole m_console;
    Keyboard m_keyboard;
    TimeKeeper m_time;
    DosKernel m_dos;
    Runtime m_runtime;
    std::vector<std::unique_ptr<PortDevice>> m_devices;
    std::map<std::string, std::string> m_environment;
    std::array<InterruptHandler, 256> m_vectors{};
    bool m_interrupt_flag = true;
    uint64_t m_calls = 0;
    int m_empty_polls = 0;
};

// The machine the door is running on.
extern Machine* g_current_machine;
inline Machine& machine() {
    return *g_current_machine;
}

}  // namespace pc
