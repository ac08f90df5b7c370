// How the machine tells a program that polls with nothing to do from one at
// work: devices and services report each call that found nothing new (an
// empty poll) and each that did something (activity); enough empty polls in
// a row and the machine sleeps on the host until input arrives or the next
// moment the program could see the clock change.
//
// A report only counts. The sleep is taken at the next machine-call boundary
// (the machine's turn, see CallGate), as a CPU halts between instructions:
// never inside the device access or service that reported, so that nothing
// the host does while the machine sleeps calls into a device in mid-access.
#pragma once

#include "pc/bios/time_keeper.h"
#include "pc/host_link.h"
#include "pc/program/call_gate.h"

namespace pc {

class Pacing {
public:
    Pacing(HostLink& host, TimeKeeper& time, CallGate& gate) : m_host(host), m_time(time), m_gate(gate) {}

    // A call that found nothing new (no key, the same tick, an idle line).
    // Enough in a row and the machine takes its turn at the next boundary.
    void empty_poll() {
        if (++m_empty_polls >= m_idle_after) [[unlikely]]
            m_gate.ask_turn();
    }
    // The program has polled with nothing to do long enough to sleep, and
    // done nothing since.
    bool idle_due() const { return m_empty_polls >= m_idle_after; }
    // A call that did something (output, a key or byte taken, a file touched).
    void activity() { m_empty_polls = 0; }
    // A byte handed to the program from outside (a UART's receiver read):
    // work it has still to do, though perhaps none that shows (a key its line
    // editor drops). On its way to each byte it buffered, a program reads the
    // clock a few times (a key reader's time checks); those empty polls are
    // not waiting, so until the machine next sleeps, each byte handed over
    // lets a few more of them pass in a row.
    void input_taken() {
        m_empty_polls = 0;
        if (m_idle_after < kMostEmptyPolls) m_idle_after += kEmptyPollsPerByte;
    }
    // The program read a clock finer than the library's seconds (the BIOS
    // tick count, DOS's time of day): its next sleep ends at the next tick.
    // A program that watched only the seconds sleeps to the next second.
    void watch_ticks() { m_ticks_watched = true; }

    // Sleep until host input arrives or the clock next changes as the program
    // sees it: at a boundary, or in a service that waits itself (the int 16h
    // read of a key). Out of line, so that a poll that does not sleep saves
    // no registers for it.
    [[gnu::noinline]] void idle() {
        m_empty_polls = 0;
        m_idle_after = kIdleThreshold;
        const int64_t deadline = m_ticks_watched ? m_time.next_tick_ns() : m_time.next_second_ns();
        m_ticks_watched = false;
        m_host.wait(deadline);
    }

private:
    static constexpr int kIdleThreshold = 32;
    static constexpr int kEmptyPollsPerByte = 8;
    // At most a receive buffer's worth of bytes (2 kB) counts: what a program
    // could not hold it has dropped, and a flood must not keep an idle
    // machine awake for long.
    static constexpr int kMostEmptyPolls = kIdleThreshold + kEmptyPollsPerByte * 2048;

    HostLink& m_host;
    TimeKeeper& m_time;
    CallGate& m_gate;
    int m_empty_polls = 0;
    int m_idle_after = kIdleThreshold;  // empty polls in a row that make the program idle
    bool m_ticks_watched = false;
};

}  // namespace pc
