#include "host/lines/stream_line.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/signals.h"
#include "pc/clock.h"

namespace host {

namespace {
constexpr uint8_t kIac = 0xFF;
constexpr uint8_t kFirstTelnetCommand = 0xF0;  // SE; up to DONT (FEh)

bool is_socket(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}
}  // namespace

void choose_telnet(const LineOptions& options, int fd, LineEnds* ends) {
    ends->charset = options.charset;
    ends->telnet = telnet_wanted(options.telnet, fd);
    ends->watch_for_telnet = !ends->telnet && options.telnet == TelnetMode::kAuto && is_socket(fd);
}

StreamLine::StreamLine(std::string name, LineEnds ends) : m_name(std::move(name)), m_ends(std::move(ends)) {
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
    m_utf8 = m_ends.charset == Charset::kUtf8;
    if (m_ends.telnet) {
        start_telnet();
        if (m_ends.charset == Charset::kAuto) {
            m_charset_pending = true;
            m_charset_deadline_ns = pc::monotonic_ns() + int64_t{kCharsetWaitMs} * 1'000'000;
        }
    }
}

void StreamLine::start_telnet() {
    std::function<void(bool)> heard;
    if (m_ends.charset == Charset::kAuto) heard = [this](bool utf8) { charset_heard(utf8); };
    m_telnet = std::make_unique<TelnetLayer>(
        [this](const uint8_t* bytes, size_t count) { queue_output(bytes, count); }, std::move(heard));
    m_telnet->start();
}

void StreamLine::charset_heard(bool utf8) {
    m_utf8 = utf8;
    if (!m_charset_pending) return;
    m_charset_pending = false;
    std::vector<uint8_t> held;
    held.swap(m_held);
    pass_on(held.data(), held.size());
}

void StreamLine::settle_charset_if_due() {
    if (m_charset_pending && pc::monotonic_ns() >= m_charset_deadline_ns) charset_heard(false);
}

StreamLine::~StreamLine() {
    drain_before_closing();
    if (m_ends.own_connection) hang_up();
    m_telnet.reset();
    m_ends.out_tty.reset();  // terminals back as they were found
    m_ends.tty.reset();
    for (auto saved = m_saved_flags.rbegin(); saved != m_saved_flags.rend(); ++saved) {
        fcntl(saved->fd, F_SETFL, saved->flags);
        forget_emergency_restore(saved->emergency_slot);
    }
    // m_ends.owned closes with the members.
}

size_t StreamLine::receive(uint8_t* buffer, size_t capacity) {
    size_t count = std::min(capacity, m_in.size());
    std::copy_n(m_in.begin(), count, buffer);
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

void StreamLine::send(uint8_t byte) {
    // Most bytes: code page 437 to a telnet caller, in a batch not yet full.
    // Kept free of calls so that it costs a few instructions.
    if (m_connected && m_telnet && !m_utf8 && !m_charset_pending &&
        m_door_out.size() < m_door_out.capacity() && output_pending() + 1 < batch_bytes()) {
        m_door_out.push_back(byte);
        return;
    }
    send_other(byte);
}

void StreamLine::send_other(uint8_t byte) {
    if (!m_connected) return;  // nobody is listening: the byte goes nowhere
    if (m_charset_pending)
        m_held.push_back(byte);
    else if (m_telnet)  // the common case: escaped a batch at a time
        m_utf8 ? append_as_utf8(byte, &m_door_out) : m_door_out.push_back(byte);
    else
        pass_on(&byte, 1);
    if (output_pending() < batch_bytes()) return;
    write_output();
    // Still full (CTS drops) or gone (the carrier drops): the UART hears of
    // it now, as it does of every change of the modem lines.
    if (!m_connected || output_pending() >= batch_bytes()) announce();
}

// The door's bytes, in the caller's character set, towards the wire. Telnet
// escapes them a batch at a time, not byte by byte.
void StreamLine::pass_on(const uint8_t* bytes, size_t count) {
    if (m_telnet) {
        if (m_utf8)
            append_as_utf8(bytes, count, &m_door_out);
        else
            m_door_out.insert(m_door_out.end(), bytes, bytes + count);
    } else if (m_utf8) {
        reclaim_output();
        append_as_utf8(bytes, count, &m_out);
    } else {
        queue_output(bytes, count);
    }
}

pc::ModemLines StreamLine::modem() const {
    // Asked before every byte the door sends: the common case is quick.
    bool up = m_connected && !hangup_signalled();
    // A line that is gone takes (and drops) whatever the door still sends,
    // so a door writing its goodbye never waits on it.
    bool room = !m_connected || output_pending() < batch_bytes();
    if (!m_modem_wires) return {up, room, up, false};
    return {up && m_ends.tty->dcd(), room && (!m_connected || m_ends.tty->cts()), m_ends.tty->dsr(),
            m_ends.tty->ri()};
}

void StreamLine::set_control(bool dtr, bool rts) {
    if (m_ends.tty) m_ends.tty->set_control(dtr, rts);
}

void StreamLine::set_format(unsigned baud, uint8_t line_control) {
    if (m_ends.tty) m_ends.tty->set_format(baud, line_control);
}

int64_t StreamLine::service_due_ns() const {
    constexpr int64_t kModemLookNs = 50'000'000;
    if (m_charset_pending) return m_charset_deadline_ns;
    if (m_connected && m_modem_wires) return pc::monotonic_ns() + kModemLookNs;
    return kNotDue;
}

void StreamLine::add_pollfds(std::vector<pollfd>& fds) {
    if (!m_connected) return;
    short in_events = m_in.size() < kInputLimit ? POLLIN : 0;
    short out_events = wire_pending() + m_door_out.size() > 0 ? POLLOUT : 0;
    if (m_ends.in_fd == m_ends.out_fd) {
        if (in_events | out_events)
            fds.push_back({m_ends.in_fd, static_cast<short>(in_events | out_events), 0});
        return;
    }
    if (in_events) fds.push_back({m_ends.in_fd, in_events, 0});
    if (out_events) fds.push_back({m_ends.out_fd, out_events, 0});
}

void StreamLine::service() {
    if (m_ends.tty) m_ends.tty->refresh();
    if (m_connected) read_input();
    settle_charset_if_due();
    if (m_connected) write_output();
    announce();  // the UART takes what came in and sees the modem lines now
}

void StreamLine::flush() {
    settle_charset_if_due();
    if (m_connected) write_output();
}

void StreamLine::queue_output(const uint8_t* bytes, size_t count) {
    if (!m_connected) return;
    reclaim_output();
    m_out.insert(m_out.end(), bytes, bytes + count);
}

void StreamLine::reclaim_output() {
    if (m_out_head > 0 && m_out_head == m_out.size()) {
        m_out.clear();
        m_out_head = 0;
    }
}

// The caller's data bytes, in code page 437, for the door.
void StreamLine::take_in(const uint8_t* bytes, size_t count) {
    if (m_utf8)
        m_decoder.decode(bytes, count, &m_in);
    else
        m_in.insert(m_in.end(), bytes, bytes + count);
}

// A peer taken for a bridge: data until it sends IAC and a command byte,
// telnet from that IAC on. (IAC IAC is a data byte FFh either way.)
void StreamLine::take_in_watching(const uint8_t* bytes, size_t count) {
    std::vector<uint8_t> joined;
    if (m_iac_held) {
        joined.push_back(kIac);
        joined.insert(joined.end(), bytes, bytes + count);
        bytes = joined.data();
        count = joined.size();
        m_iac_held = false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != kIac) continue;
        if (i + 1 == count) {  // what may still be waiting tells what this IAC is
            take_in(bytes, i);
            m_iac_held = true;
            return;
        }
        if (bytes[i + 1] >= kFirstTelnetCommand && bytes[i + 1] != kIac) {
            take_in(bytes, i);
            m_ends.watch_for_telnet = false;
            start_telnet();
            m_telnet_data.clear();
            m_telnet->receive(bytes + i, count - i, &m_telnet_data);
            if (m_telnet->failed()) lose_connection();
            for (uint8_t byte : m_telnet_data) take_in(&byte, 1);
            return;
        }
        ++i;  // IAC IAC, or IAC and data: both bytes are data
    }
    take_in(bytes, count);
}

void StreamLine::read_input() {
    uint8_t buffer[4096];
    while (m_connected && m_in.size() < kInputLimit) {
        size_t want = std::min(sizeof buffer, kInputLimit - m_in.size());
        ssize_t got = ::read(m_ends.in_fd, buffer, want);
        if (got > 0) {
            auto count = static_cast<size_t>(got);
            if (m_telnet && !m_utf8) {
                m_telnet->receive(buffer, count, &m_in);
                if (m_telnet->failed()) lose_connection();
            } else if (m_telnet) {
                m_telnet_data.clear();
                m_telnet->receive(buffer, count, &m_telnet_data);
                if (m_telnet->failed()) lose_connection();
                for (uint8_t byte : m_telnet_data) m_decoder.decode(byte, &m_in);
            } else if (m_ends.watch_for_telnet) {
                take_in_watching(buffer, count);
            } else {
                take_in(buffer, count);
            }
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        lose_connection();  // end of file, EIO, ECONNRESET...
    }
    // A telnet command is written whole: an IAC with nothing after it now
    // is a data byte FFh.
    if (m_iac_held) {
        m_iac_held = false;
        take_in(&kIac, 1);
    }
}

void StreamLine::write_output() {
    if (m_telnet && !m_door_out.empty()) {
        m_telnet->send(m_door_out.data(), m_door_out.size());  // into m_out, escaped
        m_door_out.clear();
    }
    while (m_connected && wire_pending() > 0) {
        ssize_t done = ::write(m_ends.out_fd, m_out.data() + m_out_head, wire_pending());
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
    } else if (m_out_head >= kBatchBytes) {
        m_out.erase(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(m_out_head));
        m_out_head = 0;
    }
}

void StreamLine::lose_connection() {
    m_connected = false;
    m_door_out.clear();
    m_held.clear();
    m_out.clear();
    m_out_head = 0;
}

// Closing a socket with the caller's bytes still unread makes the kernel
// send a reset, and the caller's side may then throw away the last screen
// it has not shown yet. So: no more from us, then read and drop what the
// caller still sends until their side closes too (or time is up). After a
// hang-up signal there is no one left to wait for.
void StreamLine::hang_up() {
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

void StreamLine::drain_before_closing() {
    int budget_ms = hangup_signalled() ? kSignalledMs : kFinalDrainMs;
    int64_t deadline = pc::monotonic_ns() + int64_t{budget_ms} * 1'000'000;
    if (m_charset_pending) charset_heard(false);  // no answer came: code page 437
    write_output();
    while (m_connected && output_pending() > 0) {
        int64_t left_ms = (deadline - pc::monotonic_ns()) / 1'000'000;
        if (left_ms <= 0) break;
        pollfd writable{m_ends.out_fd, POLLOUT, 0};
        int ready = ::poll(&writable, 1, static_cast<int>(left_ms));
        if (ready < 0 && errno != EINTR) break;
        write_output();
    }
}

}  // namespace host
