// How the machine tells a program that polls with nothing to do from one at
// work: devices and services report each call that found nothing new (an
// empty poll) and each that did something (activity); enough empty polls in
// a row and the machine sleeps on the host until input or the next tick.
#pragma once

#include "pc/bios/time_keeper.h"
#include "pc/host_link.h"

namespace pc {

class Pacing {
public:
    Pacing(HostLink& host, TimeKeeper& time) : m_host(host), m_time(time) {}

    // A call that found nothing new (no key, the same tick, an idle line).
    void empty_poll() {
        if (++m_empty_polls >= kIdleThreshold) [[unlikely]]
            idle();
    }
    // A call that did something (output, a key or byte taken, a file touched).
    void activity() { m_empty_polls = 0; }
    // Sleep until host input arrives or the next timer tick is due. Out of
    // line, so that a poll that does not sleep saves no registers for it.
    [[gnu::noinline]] void idle() {
        m_empty_polls = 0;
        m_host.wait(m_time.next_tick_ns());
    }

private:
    static constexpr int kIdleThreshold = 32;

    HostLink& m_host;
    TimeKeeper& m_time;
    int m_empty_polls = 0;
};

}  // namespace pc
