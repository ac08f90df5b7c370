// A part of the host the machine waits on: the sysop's terminal, a caller's
// line, the signal pipe. The event loop polls their descriptors and lets each
// move what has arrived into the machine and write out what is pending.
#pragma once

#include <poll.h>

#include <vector>

namespace host {

class HostPart {
public:
    virtual ~HostPart() = default;
    // Descriptors and events to wait for now (POLLOUT only while output waits).
    virtual void add_pollfds(std::vector<pollfd>& fds) = 0;
    // Reads what has arrived and writes what is pending; never blocks.
    virtual void service() = 0;
    // Pushes out buffered output (before sleeping, and at the end).
    virtual void flush() = 0;
    // A caller's line whose caller is gone (carrier lost for good).
    virtual bool caller_lost() const { return false; }
};

}  // namespace host
