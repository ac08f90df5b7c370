#include "host/lines/descriptor_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/signals.h"
#include "pc/clock.h"

namespace host {

namespace {
// Written bytes are cut from the front of the queue once this many have gone.
constexpr size_t kReclaimBytes = 16384;
}  // namespace

DescriptorTransport::DescriptorTransport(LineEnds ends) : m_ends(std::move(ends)) {
    // Both descriptors may share one open file (a terminal or socket dup'ed
    // onto 0 and 1): read every original before changing any.
    for (int fd : {m_ends.in_fd, m_ends.out_fd}) {
        if (fd < 0 || std::any_of(m_saved_flags.begin(), m_saved_flags.end(),
                                  [fd](const SavedFlags& saved) { return saved.fd == fd; }))
            continue;
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0) continue;
        m_saved_flags.push_back({fd, flags, remember_for_emergency(fd, nullptr, flags)});
    }
    for (const SavedFlags& saved : m_saved_flags) fcntl(saved.fd, F_SETFL, saved.flags | O_NONBLOCK);
    m_modem_wires = m_ends.tty && m_ends.tty->has_modem_lines();
}

DescriptorTransport::~DescriptorTransport() {
    drain_before_closing();
    if (m_ends.own_connection) hang_up();
    m_ends.out_tty.reset();  // terminals back as they were found
    m_ends.tty.reset();
    for (auto saved = m_saved_flags.rbegin(); saved != m_saved_flags.rend(); ++saved) {
        fcntl(saved->fd, F_SETFL, saved->flags);
        forget_emergency_restore(saved->emergency_slot);
    }
    // m_ends.owned closes with the members.
}

bool DescriptorTransport::up() const {
    return m_connected && !hangup_signalled();
}

void DescriptorTransport::queue(const uint8_t* bytes, size_t count) {
    if (!m_connected) return;  // nobody is listening: the bytes go nowhere
    reclaim();
    m_out.insert(m_out.end(), bytes, bytes + count);
}

void DescriptorTransport::reclaim() {
    if (m_out_head > 0 && m_out_head == m_out.size()) {
        m_out.clear();
        m_out_head = 0;
    }
}

void DescriptorTransport::write() {
    while (m_connected && pending() > 0) {
        ssize_t done = ::write(m_ends.out_fd, m_out.data() + m_out_head, pending());
        if (done > 0) {
            m_out_head += static_cast<size_t>(done);
            continue;
        }
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        lose_connection();  // EPIPE, ECONNRESET, EIO...
    }
    if (m_out_head == m_out.size()) {
        m_out.clear();
        m_out_head = 0;
    } else if (m_out_head >= kReclaimBytes) {
        m_out.erase(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(m_out_head));
        m_out_head = 0;
    }
}

size_t DescriptorTransport::read(uint8_t* buffer, size_t capacity) {
    while (m_connected && capacity > 0) {
        ssize_t got = ::read(m_ends.in_fd, buffer, capacity);
        if (got > 0) return static_cast<size_t>(got);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        lose_connection();  // end of file, EIO, ECONNRESET...
    }
    return 0;
}

void DescriptorTransport::lose_connection() {
    m_connected = false;
    m_out.clear();
    m_out_head = 0;
}

void DescriptorTransport::add_pollfds(std::vector<pollfd>& fds, bool want_input, bool have_output) const {
    if (!m_connected) return;
    short in_events = want_input ? POLLIN : 0;
    short out_events = have_output ? POLLOUT : 0;
    if (m_ends.in_fd == m_ends.out_fd) {
        if (in_events | out_events)
            fds.push_back({m_ends.in_fd, static_cast<short>(in_events | out_events), 0});
        return;
    }
    if (in_events) fds.push_back({m_ends.in_fd, in_events, 0});
    if (out_events) fds.push_back({m_ends.out_fd, out_events, 0});
}

void DescriptorTransport::refresh() {
    if (m_ends.tty) m_ends.tty->refresh();
}

pc::ModemLines DescriptorTransport::modem(bool room) const {
    // Asked before every byte the door sends: the common case is quick.
    bool is_up = up();
    if (!m_modem_wires) return {is_up, room, is_up, false};
    return {is_up && m_ends.tty->dcd(), room && (!m_connected || m_ends.tty->cts()), m_ends.tty->dsr(),
            m_ends.tty->ri()};
}

void DescriptorTransport::set_control(bool dtr, bool rts) {
    if (m_ends.tty) m_ends.tty->set_control(dtr, rts);
}

void DescriptorTransport::set_format(unsigned baud, uint8_t line_control) {
    if (m_ends.tty) m_ends.tty->set_format(baud, line_control);
}

// Closing a socket with the caller's bytes still unread makes the kernel
// send a reset, and the caller's side may then throw away the last screen
// it has not shown yet. So: no more from us, then read and drop what the
// caller still sends until their side closes too (or time is up). After a
// hang-up signal there is no one left to wait for.
void DescriptorTransport::hang_up() {
    if (!m_connected || ::shutdown(m_ends.in_fd, SHUT_WR) != 0 || hangup_signalled()) return;
    int64_t deadline = pc::monotonic_ns() + int64_t{kHangUpMs} * 1'000'000;
    for (;;) {
        uint8_t discard[4096];
        ssize_t got = ::read(m_ends.in_fd, discard, sizeof discard);
        if (got > 0 || (got < 0 && errno == EINTR)) continue;
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
        int64_t left_ms = (deadline - pc::monotonic_ns()) / 1'000'000;
        if (left_ms <= 0) return;
        pollfd readable{m_ends.in_fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left_ms)) < 0 && errno != EINTR) return;
    }
}

void DescriptorTransport::drain_before_closing() {
    int budget_ms = hangup_signalled() ? kSignalledMs : kFinalDrainMs;
    int64_t deadline = pc::monotonic_ns() + int64_t{budget_ms} * 1'000'000;
    write();
    while (m_connected && pending() > 0) {
        int64_t left_ms = (deadline - pc::monotonic_ns()) / 1'000'000;
        if (left_ms <= 0) break;
        pollfd writable{m_ends.out_fd, POLLOUT, 0};
        int ready = ::poll(&writable, 1, static_cast<int>(left_ms));
        if (ready < 0 && errno != EINTR) break;
        write();
    }
}

}  // namespace host
