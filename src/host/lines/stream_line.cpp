#include "host/lines/stream_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "host/lines/charset_auto.h"
#include "host/lines/charset_stage.h"
#include "host/lines/raw_enter.h"
#include "host/lines/telnet_stage.h"
#include "host/lines/telnet_watch.h"

namespace host {

namespace {
bool is_socket(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}
}  // namespace

LineSpeech socket_speech(const LineOptions& options, int fd) {
    LineSpeech speech;
    speech.charset = options.charset;
    speech.telnet = telnet_wanted(options.telnet, fd);
    speech.watch_for_telnet = !speech.telnet && options.telnet == TelnetMode::kAuto && is_socket(fd);
    return speech;
}

StreamLine::StreamLine(std::string name, LineEnds ends, LineSpeech speech, const pc::SteadyClock& clock)
    : m_name(std::move(name)), m_clock(clock), m_transport(std::move(ends)), m_chain(*this, clock) {
    m_door_out.resize(2 * kBatchBytes);
    m_utf8 = speech.charset == Charset::kUtf8;
    m_charset_pending = speech.charset == Charset::kAuto;
    // The stages, from the door's end to the wire's.
    if (speech.charset != Charset::kCp437)
        m_chain.add(std::make_unique<CharsetStage>(speech.charset == Charset::kAuto ? Charset::kCp437
                                                                                    : speech.charset));
    if (speech.charset == Charset::kAuto) m_chain.add(std::make_unique<CharsetAuto>(speech.telnet));
    m_chain.add(std::make_unique<RawEnter>(speech.telnet));
    if (speech.telnet)
        m_chain.add(std::make_unique<TelnetStage>(speech.charset == Charset::kAuto));
    else if (speech.watch_for_telnet)
        m_chain.add(std::make_unique<TelnetWatch>());
    m_chain.start();
    after_chain();
}

StreamLine::~StreamLine() {
    m_sysop_note = nullptr;
    m_chain.closing();  // what a stage still holds goes out now
    write_output();
    // The transport drains the last of it and hangs up as it goes.
}

size_t StreamLine::receive(uint8_t* buffer, size_t capacity) {
    size_t count = std::min(capacity, m_in.size());
    std::copy_n(m_in.begin(), count, buffer);
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

size_t StreamLine::send_other(uint8_t byte) {
    if (!m_transport.connected()) return 0;  // nobody is listening: the byte goes nowhere
    if (m_door_bytes == m_door_out.size()) m_door_out.resize(2 * m_door_out.size());
    m_door_out[m_door_bytes++] = byte;
    if (output_pending() >= batch_bytes())
        write_output();
    else
        after_chain();
    // Still full (CTS drops) or gone (the carrier drops): no room, so the
    // UART looks at the modem lines now.
    if (!m_transport.connected() || output_pending() >= batch_bytes()) return 0;
    return batch_bytes() - output_pending();
}

pc::ModemLines StreamLine::modem() const {
    // A line that is gone takes (and drops) whatever the door still sends,
    // so a door writing its goodbye never waits on it.
    return m_transport.modem(!m_transport.connected() || output_pending() < batch_bytes());
}

int64_t StreamLine::service_due_ns() const {
    constexpr int64_t kModemLookNs = 50'000'000;
    int64_t due = m_chain.due_ns();
    if (m_transport.connected() && m_transport.has_modem_wires())
        due = std::min(due, m_clock.now_ns() + kModemLookNs);
    return due == LineStage::kNotDue ? kNotDue : due;
}

void StreamLine::add_pollfds(std::vector<pollfd>& fds) {
    m_transport.add_pollfds(fds, input_waiting() < kInputLimit, m_transport.pending() + m_door_bytes > 0);
}

void StreamLine::service() {
    m_transport.refresh();
    if (m_transport.connected()) read_input();
    m_chain.tick(m_clock.now_ns());
    if (m_transport.connected()) write_output();
    after_chain();
    announce();  // the UART takes what came in and sees the modem lines now
}

void StreamLine::flush() {
    m_chain.tick(m_clock.now_ns());
    if (m_transport.connected()) write_output();
    after_chain();
}

void StreamLine::after_chain() {
    m_held = m_chain.held();
    size_t others = m_held.door + m_transport.pending();
    // Room while one more byte leaves the batch short of full.
    size_t room = others + 1 < batch_bytes() ? batch_bytes() - others - 1 : 0;
    m_quick_room = m_transport.connected() ? std::min(room, m_door_out.size()) : 0;
}

void StreamLine::to_door(Bytes bytes) {
    m_in.insert(m_in.end(), bytes.begin(), bytes.end());
}

void StreamLine::to_wire(Bytes bytes) {
    m_transport.queue(bytes.data(), bytes.size());
}

void StreamLine::hear(const LineNews& news) {
    switch (news.kind) {
        case LineNews::Kind::kTelnetStarted: m_telnet = true; break;
        case LineNews::Kind::kLineBroken: m_transport.lose_connection(); break;
        case LineNews::Kind::kCharsetSettled:
            m_utf8 = news.utf8;
            m_charset_pending = false;
            break;
        case LineNews::Kind::kSysopNote:
            if (m_sysop_note) m_sysop_note(news.name);
            break;
        default: break;
    }
}

void StreamLine::read_input() {
    uint8_t buffer[4096];
    while (m_transport.connected() && input_waiting() < kInputLimit) {
        size_t got = m_transport.read(buffer, std::min(sizeof buffer, kInputLimit - input_waiting()));
        if (got == 0) break;
        m_chain.receive({buffer, got});
        m_held = m_chain.held();
    }
    m_chain.input_paused();
}

void StreamLine::write_output() {
    if (m_door_bytes > 0) {
        m_chain.send({m_door_out.data(), m_door_bytes});
        m_door_bytes = 0;
    }
    m_transport.write();
    after_chain();
}

}  // namespace host
