// The sysop's interactive shell in the foreground of the sysop's terminal,
// for the door's DOS shell.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "pc/clock.h"

namespace host {

class ForegroundShell {
public:
    // clock: what the grace after a hang-up is measured on.
    explicit ForegroundShell(const pc::SteadyClock& clock = pc::real_steady_clock()) : m_clock(clock) {}
    // A shell still running when this goes is waited for.
    ~ForegroundShell();
    ForegroundShell(const ForegroundShell&) = delete;
    ForegroundShell& operator=(const ForegroundShell&) = delete;

    // Starts $SHELL (else /bin/sh) interactively on the terminal, its standard
    // input from in_fd and output and errors to out_fd, in `directory` (the
    // current one where that cannot be entered). Where this process's group is
    // the terminal's foreground, the shell gets a group of its own and the
    // foreground, so that the terminal's Ctrl-C and Ctrl-Z reach the shell
    // alone. False when no process could be started.
    bool start(int in_fd, int out_fd, const std::string& directory);
    // Whether the shell has ended; *status is then its exit status (-1 when
    // a signal ended it). A shell stopped from its terminal is let go on.
    bool ended(int* status);
    // The caller is gone and the door must go: the shell is hung up (SIGHUP,
    // as its terminal closing would), and killed should it still run after
    // kHangUpGraceMs. Called again while waiting for the end.
    void hang_up();
    static constexpr int kHangUpGraceMs = 100;

private:
    void give_back_terminal();

    const pc::SteadyClock& m_clock;
    pid_t m_pid = -1;
    int m_terminal_fd = -1;
    pid_t m_previous_foreground = -1;  // -1: the foreground was not ours to hand on
    int64_t m_hung_up_ns = 0;          // when hang_up() first signalled (0: not yet)
    struct sigaction m_previous_int {};
    struct sigaction m_previous_quit {};
};

}  // namespace host
