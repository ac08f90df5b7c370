// The C runtime's own state on the machine: the table of open streams (so
// that exit can flush them), the functions atexit registered and the static
// buffers of ctime and friends.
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

    // atexit's table: false when it is full. The functions run last first,
    // each taken off the table before it runs, so that an exit from within
    // one goes on with the rest.
    bool add_at_exit(void (*function)());
    void run_at_exit();

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace pc
