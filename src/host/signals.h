// Signals the door cares about.
//
// A BBS tells a door that the caller has hung up with SIGHUP, then SIGTERM,
// then SIGKILL a few seconds apart. The first two are caught and count as
// carrier loss on every line, so the door leaves through its own carrier-loss
// path and finishes what it was writing. The handlers are installed without
// SA_RESTART, so a poll(2) in progress wakes with EINTR, and they write to a
// self-pipe so that a signal arriving just before the event loop sleeps still
// wakes it.
//
// SIGINT and SIGQUIT (Ctrl-C and Ctrl-\ on a terminal that is not in raw
// mode, or kill -INT / -QUIT from outside) are ignored, as the door ignores
// Ctrl-C and Ctrl-Break: they never end the door. They are caught by a
// handler that does nothing rather than set to SIG_IGN, so that a program the
// sysop starts from the door's shell gets them as usual.
//
// A line that changes a terminal's mode or a descriptor's flags also leaves
// here what to put back should the process die by a signal or leave through
// exit() without unwinding, and the node's monitor socket its file to remove.
#pragma once

#include <termios.h>

#include <memory>

#include <signal.h>

#include "host/host_part.h"

namespace host {

// Catches SIGHUP and SIGTERM until restore_hangup_handlers(); idempotent.
void install_hangup_handlers();
// Puts back the dispositions found and forgets a signal already caught.
void restore_hangup_handlers();
// Whether SIGHUP or SIGTERM has arrived since install (the signal's number,
// 0: none). Asked before every byte a line sends, so it is a plain read.
extern volatile sig_atomic_t g_hangup;
inline bool hangup_signalled() {
    return g_hangup != 0;
}

// From here on SIGINT and SIGQUIT do nothing; idempotent.
void ignore_interrupt_signals();

// The sysop's terminal (-1: none). A SIGHUP that finds it hung up comes from
// its going away (the window closed: the kernel hangs the terminal up before
// it signals), not from the BBS: it is not a carrier loss, only
// terminal_gone_signalled() tells of it.
void watch_sysop_terminal(int fd);
extern volatile sig_atomic_t g_terminal_gone;
inline bool terminal_gone_signalled() {
    return g_terminal_gone != 0;
}

// The self-pipe's read end as a host part: it wakes the event loop when a
// hang-up signal arrives. Needs install_hangup_handlers() first.
std::unique_ptr<HostPart> make_hangup_wakeup();

// What to put back on fd if the process ends abnormally: a terminal mode
// (mode may be null) and file status flags (-1: leave them). Returns a slot
// for forget_emergency_restore(), or -1 when the table is full.
int remember_for_emergency(int fd, const termios* mode, int status_flags);
void forget_emergency_restore(int slot);
// A file to remove should the process die that way (a socket it listens
// on). Returns a slot for forget_emergency_unlink(), or -1 when the table is
// full or the path too long.
int remember_for_emergency_unlink(const char* path);
void forget_emergency_unlink(int slot);

}  // namespace host
