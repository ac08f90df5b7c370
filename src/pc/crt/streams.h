// The C runtime's own state on the machine: the table of open streams (so
// that exit can flush them) and the static buffers of ctime and friends.
#pragma once

#include <memory>

namespace pc {

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Flushes and closes every open stream (the process is ending).
    void close_all_streams();

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace pc
