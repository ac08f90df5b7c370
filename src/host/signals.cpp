/*
 * Turns SIGHUP and SIGTERM into flags plus a byte in a pipe, so that an event loop asleep in poll
 * wakes and can act on them outside the handler. Separately, it keeps fixed tables of terminal
 * settings and socket paths, which are put back or unlinked at a fatal signal or a normal exit.
 * Handlers and ordinary code share these globals, so slots are filled before they are marked used,
 * and the pipe exists before the handlers that write to it.
 */
#include "host/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {

// Holds the number of the signal that came, 0 for none.
volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_terminal_gone = 0;

namespace {

int g_wake_read = -1;
int g_wake_write = -1;
volatile sig_atomic_t g_terminal_fd = -1;
bool g_installed = false;
struct sigaction g_previous_hup;
struct sigaction g_previous_term;

// Asks with a zero timeout, so the handler never blocks; poll reports POLLHUP, POLLERR and
// POLLNVAL even though only POLLIN is requested.
bool terminal_hung_up() {
    const int fd = g_terminal_fd;
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A SIGHUP counts as the terminal's loss only if the watched terminal really hung up; otherwise it
// is a hang-up like SIGTERM.
void on_hangup(int signal_number) {
    // poll and write below may change errno under the interrupted code.
    int saved = errno;
    if (signal_number == SIGHUP && terminal_hung_up())
        g_terminal_gone = 1;
    else
        g_hangup = signal_number;
    if (g_wake_write >= 0) {
        char byte = 1;
        // A full pipe makes this fail without blocking, which loses nothing: the bytes already
        // there wake the loop, and the flag carries the news.
        ssize_t ignored = ::write(g_wake_write, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

// Only empties the pipe; left unread, a byte would make every later poll return at once.
class HangupWakeup final : public HostPart {
public:
    void add_pollfds(std::vector<pollfd>& fds) override {
        if (g_wake_read >= 0) fds.push_back({g_wake_read, POLLIN, 0});
    }
    void service() override {
        char bytes[64];
        // Ends when the non-blocking read finds the pipe empty.
        while (g_wake_read >= 0 && ::read(g_wake_read, bytes, sizeof bytes) > 0) {
        }
    }
    // Drained only when a signal has written to it.
    void service_polled(std::span<const pollfd> polled) override {
        if (!polled.empty() && (polled[0].revents & POLLIN) != 0) service();
    }
    void flush() override {}
};

// --- Emergency restore ------------------------------------------------------
struct Restore {
    std::atomic<bool> used{false};
    int fd = -1;
    bool has_mode = false;
    termios mode{};
    int status_flags = -1;
};
constexpr int kSlots = 8;
Restore g_restores[kSlots];
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGINT, SIGQUIT};
struct sigaction g_previous_fatal[sizeof kFatalSignals / sizeof kFatalSignals[0]];
std::atomic<bool> g_fatal_installed{false};
// Set once SIGINT and SIGQUIT are the door's to ignore: no longer fatal.
std::atomic<bool> g_interrupts_ignored{false};
constexpr int kInterruptSignals[] = {SIGINT, SIGQUIT};

bool is_interrupt_signal(int signal_number) {
    return signal_number == SIGINT || signal_number == SIGQUIT;
}

void on_interrupt(int) {}

struct Unlink {
    std::atomic<bool> used{false};
    char path[108] = {};  // as long as a Unix socket's path may be
};
constexpr int kUnlinkSlots = 4;
Unlink g_unlinks[kUnlinkSlots];

// Terminal slots stay marked, so a second run repeats them harmlessly; a path's slot is cleared as
// it is taken, so it is unlinked once.
void restore_everything() {
    for (Restore& slot : g_restores) {
        if (!slot.used.load()) continue;
        if (slot.has_mode) tcsetattr(slot.fd, TCSANOW, &slot.mode);
        if (slot.status_flags >= 0) fcntl(slot.fd, F_SETFL, slot.status_flags);
    }
    for (Unlink& slot : g_unlinks)
        if (slot.used.exchange(false)) unlink(slot.path);
}

void on_fatal(int signal_number) {
    restore_everything();
    // Hand the signal to whoever had it before (the default action, or a
    // sanitizer's report); a fault re-occurs on return, anything else is raised.
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
        if (kFatalSignals[i] == signal_number) sigaction(signal_number, &g_previous_fatal[i], nullptr);
    raise(signal_number);
}

void install_fatal_handlers() {
    if (g_fatal_installed.exchange(true)) return;
    // Covers exit and a return from main, but not _exit, with which RealHost::terminate finishes.
    std::atexit(restore_everything);
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
        struct sigaction action {};
        sigaction(kFatalSignals[i], nullptr, &g_previous_fatal[i]);
        if (g_previous_fatal[i].sa_handler == SIG_IGN) continue;  // an ignored signal stays ignored
        if (g_interrupts_ignored.load() && is_interrupt_signal(kFatalSignals[i])) continue;
        action.sa_handler = on_fatal;
        sigemptyset(&action.sa_mask);
        // Lets the raise in on_fatal take effect at once instead of staying blocked until the
        // handler returns.
        action.sa_flags = SA_NODEFER;
        sigaction(kFatalSignals[i], &action, nullptr);
    }
}

}  // namespace

void install_hangup_handlers() {
    if (g_installed) return;
    int ends[2];
    // Without the byte, a signal landing just before poll starts would not interrupt it.
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
        g_wake_read = ends[0];
        g_wake_write = ends[1];
    }
    struct sigaction action {};
    action.sa_handler = on_hangup;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a sleeping poll(2) returns EINTR
    sigaction(SIGHUP, &action, &g_previous_hup);
    sigaction(SIGTERM, &action, &g_previous_term);
    g_installed = true;
}

// The old handlers return before the pipe closes, so on_hangup cannot write to a closed
// descriptor.
void restore_hangup_handlers() {
    if (!g_installed) return;
    sigaction(SIGHUP, &g_previous_hup, nullptr);
    sigaction(SIGTERM, &g_previous_term, nullptr);
    ::close(g_wake_read);
    ::close(g_wake_write);
    g_wake_read = g_wake_write = -1;
    g_hangup = 0;
    g_terminal_gone = 0;
    g_installed = false;
}

// A negative fd ends the watch but keeps a loss already seen; a new terminal starts with the flag
// cleared.
void watch_sysop_terminal(int fd) {
    if (fd >= 0) g_terminal_gone = 0;
    g_terminal_fd = fd;
}

// Works before or after install_fatal_handlers: that one skips these signals once the flag is set,
// and this one replaces on_fatal if it came first.
void ignore_interrupt_signals() {
    if (g_interrupts_ignored.exchange(true)) return;
    struct sigaction action {};
    // A caught signal returns to its default on exec, whereas SIG_IGN would be inherited by the
    // program started.
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : kInterruptSignals) sigaction(signal_number, &action, nullptr);
}

std::unique_ptr<HostPart> make_hangup_wakeup() {
    return std::make_unique<HangupWakeup>();
}

// Returns the slot to forget later, or -1 when all are taken and nothing is remembered; a null
// mode leaves the terminal mode alone.
int remember_for_emergency(int fd, const termios* mode, int status_flags) {
    install_fatal_handlers();
    for (int i = 0; i < kSlots; ++i) {
        Restore& slot = g_restores[i];
        if (slot.used.load()) continue;
        slot.fd = fd;
        slot.has_mode = mode != nullptr;
        if (mode) slot.mode = *mode;
        slot.status_flags = status_flags;
        // Marked last, so a fatal signal arriving midway skips a half-filled slot.
        slot.used.store(true);
        return i;
    }
    return -1;
}

void forget_emergency_restore(int slot) {
    if (slot >= 0 && slot < kSlots) g_restores[slot].used.store(false);
}

int remember_for_emergency_unlink(const char* path) {
    install_fatal_handlers();
    size_t length = std::strlen(path);
    // The terminator needs a byte: 107 characters fit, 108 give -1.
    if (length >= sizeof g_unlinks[0].path) return -1;
    for (int i = 0; i < kUnlinkSlots; ++i) {
        Unlink& slot = g_unlinks[i];
        if (slot.used.load()) continue;
        std::memcpy(slot.path, path, length + 1);
        slot.used.store(true);
        return i;
    }
    return -1;
}

// Only drops the record and leaves the file in place; -1 is accepted and does nothing.
void forget_emergency_unlink(int slot) {
    if (slot >= 0 && slot < kUnlinkSlots) g_unlinks[slot].used.store(false);
}

}  // namespace host
