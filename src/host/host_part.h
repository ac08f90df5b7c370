// A part of the host the machine waits on: a caller's line, the local screen
// (the sysop's terminal), the node's monitor socket, the signal pipe. The event
// loop polls their descriptors and lets each move what has arrived into the
// machine and write out what is pending.
#pragma once

#include <poll.h>

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace host {

class HostPart {
public:
    static constexpr int64_t kNotDue = std::numeric_limits<int64_t>::max();

    virtual ~HostPart() = default;
    // Descriptors and events to wait for now (POLLOUT only while output waits).
    virtual void add_pollfds(std::vector<pollfd>& fds) = 0;
    // Reads what has arrived and writes what is pending; never blocks.
    virtual void service() = 0;
    // The same after a poll, told what it found of the descriptors this part
    // added (in the order it added them), so that a part reads only what is
    // ready and spares a system call for the rest.
    virtual void service_polled(std::span<const pollfd> polled) {
        (void)polled;
        service();
    }
    // Pushes out buffered output (before sleeping, and at the end).
    virtual void flush() = 0;
    // A caller's line whose caller is gone (carrier lost for good).
    virtual bool caller_lost() const { return false; }
    // When the part must be serviced although none of its descriptors is
    // ready (on the host's steady clock; in the past: now): a wait of its own
    // running out, or something for it to do at once, such as input it holds
    // that the machine has room for again. The host never sleeps past it.
    virtual int64_t service_due_ns() const { return kNotDue; }
};

}  // namespace host
