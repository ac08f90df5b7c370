// The host's event loop: the parts the machine waits on, one poll(2) over
// all their descriptors, never longer than the soonest part is due, then
// every part serviced with what the poll found of its own descriptors.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/host_part.h"
#include "pc/clock.h"

namespace host {

class EventLoop {
public:
    explicit EventLoop(const pc::SteadyClock& clock) : m_clock(clock) {}

    const pc::SteadyClock& clock() const { return m_clock; }
    // A part the loop owns: at the end each is flushed and destroyed (a line
    // in raw mode goes back to how it was) before the process leaves.
    HostPart& add(std::unique_ptr<HostPart> part);
    // A part owned elsewhere, which outlives the loop's use of it.
    void add_borrowed(HostPart& part) { m_parts.push_back(&part); }
    // Every owned part destroyed, and the borrowed ones let go.
    void close_all();

    // Polls for at most timeout_ms (0: only looks; shortened to the soonest
    // part's due time), then services every part.
    void run_once(int timeout_ms);
    // Whether pump() should look at the host now: at most once a millisecond.
    bool pump_due();
    // The host was looked at (so a pump right after a wait does nothing).
    void looked() { m_last_look_ns = m_clock.now_ns(); }
    void flush();
    // A caller's line whose caller is gone.
    bool caller_gone() const;

private:
    int due_timeout_ms() const;

    const pc::SteadyClock& m_clock;
    std::vector<HostPart*> m_parts;
    std::vector<std::unique_ptr<HostPart>> m_owned;
    std::vector<pollfd> m_fds;
    std::vector<size_t> m_first_fd;  // each part's first entry in m_fds
    int64_t m_last_look_ns = 0;
};

}  // namespace host
