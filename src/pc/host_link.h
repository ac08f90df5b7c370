// How the machine meets the world outside it: the host's terminal, lines and
// signals. The real one sleeps in poll(2); the test ones run a script.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

class Line;
class Machine;

class HostLink {
public:
    virtual ~HostLink() = default;
    // The machine built on this host, told once from its constructor (and
    // nullptr from its destructor): from here on the host may move input
    // into the machine's devices and read its screen.
    virtual void machine_built(Machine* machine) { (void)machine; }
    // Moves input that has arrived (keys, line bytes, signals) into the
    // devices. Never blocks. Called in the machine's turn at a boundary (or
    // while the program waits in a service), never inside a device's access,
    // so a line may announce to its UART here.
    virtual void pump() = 0;
    // The program is polling with nothing to do: flush output, then block
    // until input arrives or the machine's clock reaches deadline_ns, then
    // pump. Called as pump() is.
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
    // What the program wrote to its standard error (DOS handle 2), which the
    // console has shown already: the host may pass it on to where the sysop
    // reads errors.
    virtual void standard_error(const std::string& text) { (void)text; }
    // A line to the host descriptor `handle` the program was given, for COM
    // port `port` (1 to 4), which the machine then attaches a UART to; the
    // host owns it and keeps it serviced. nullptr when the host cannot.
    virtual Line* line_for_handle(int port, int handle) {
        (void)port, (void)handle;
        return nullptr;
    }
    // The host has been told to end the program (the BBS's hang-up signal):
    // the machine cuts short the waits it makes for the program from here on
    // (a lock another program holds is not waited for), so the program is
    // gone before the signal's sender loses patience.
    virtual bool told_to_end() const { return false; }
    // The process ends with this code: put the host back as it was found,
    // report, and leave. Never returns.
    [[noreturn]] virtual void terminate(int code) = 0;
};

}  // namespace pc
