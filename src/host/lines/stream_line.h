// A caller's line over host descriptors: standard input and output, an
// inherited descriptor, a TCP socket, or a terminal device. It is both the
// Line a UART talks to and a part of the host's poll(2) loop, made of a
// transport (descriptor_transport.h) and a chain of stages between the door
// and the wire (stage_chain.h): telnet, the character set, finding the
// character set out, Enter on a raw line.
//
// Nothing here blocks the door: output is gathered into batches (never a
// system call per byte) and written when a batch is full, whenever the host
// services the line, before the machine sleeps, and at the end. CTS is
// clear while a full batch waits on a descriptor that cannot take it, or
// while a stage holds that much back; a send says so by returning no room.
// The line announces to its UART only when the host services it. Input is
// read while fewer than kInputLimit bytes wait for the door, so a door that
// stops reading pushes back on the caller instead of filling memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/descriptors.h"
#include "host/host_part.h"
#include "host/lines/charset.h"
#include "host/lines/descriptor_transport.h"
#include "host/lines/stage_chain.h"
#include "host/lines/telnet_mode.h"
#include "pc/clock.h"
#include "pc/line.h"

namespace host {

// What the machine options say of every caller's line.
struct LineOptions {
    TelnetMode telnet = TelnetMode::kAuto;
    Charset charset = Charset::kCp437;
    // What the line's stages measure their waits on.
    const pc::SteadyClock* clock = &pc::real_steady_clock();
    LineOptions() = default;
    // A mode alone is the common case.
    LineOptions(TelnetMode mode) : telnet(mode) {}
};

// What a line speaks on its descriptors, and so which stages it has.
struct LineSpeech {
    bool telnet = false;            // telnet on the connection
    bool watch_for_telnet = false;  // telnet from the peer's first telnet command on
    Charset charset = Charset::kCp437;
};

// Telnet and the character set on socket fd as the options ask.
LineSpeech socket_speech(const LineOptions& options, int fd);

class StreamLine final : public pc::Line, public HostPart, private ChainEnds {
public:
    // Output goes to the descriptor in batches this large (and CTS drops
    // while a whole batch waits): few system calls while a file streams out.
    static constexpr size_t kBatchBytes = 16384;
    static constexpr size_t kInputLimit = size_t{64} * 1024;

    StreamLine(std::string name, LineEnds ends, LineSpeech speech,
               const pc::SteadyClock& clock = pc::real_steady_clock());
    ~StreamLine() override;
    StreamLine(const StreamLine&) = delete;
    StreamLine& operator=(const StreamLine&) = delete;

    // --- pc::Line
    size_t receive(uint8_t* buffer, size_t capacity) override;
    bool has_input() const override { return !m_in.empty(); }
    size_t send(uint8_t byte) override {
        // Most bytes: into a batch with room. Kept free of calls so that it
        // costs a few instructions.
        if (m_door_bytes < m_quick_room) {
            m_door_out[m_door_bytes++] = byte;
            return m_quick_room + 1 - m_door_bytes;  // one more still leaves the batch short of full
        }
        return send_other(byte);
    }
    pc::ModemLines modem() const override;
    void set_control(bool dtr, bool rts) override { m_transport.set_control(dtr, rts); }
    void set_format(unsigned baud, uint8_t line_control) override {
        m_transport.set_format(baud, line_control);
    }

    // --- HostPart
    void add_pollfds(std::vector<pollfd>& fds) override;
    void service() override;
    void flush() override;
    bool caller_lost() const override { return !m_transport.up(); }
    // A stage's wait running out (the character set being found out, a
    // utf8-in sequence's next byte); a port's modem wires, which say nothing
    // on the descriptor, looked at every 50 ms.
    int64_t service_due_ns() const override;

    const std::string& name() const { return m_name; }
    // The connection itself is up (signals aside).
    bool connected() const { return m_transport.connected(); }
    bool speaks_telnet() const { return m_telnet; }
    // The door's bytes go out as UTF-8 (false while that is still being found out).
    bool speaks_utf8() const { return m_utf8; }
    bool charset_pending() const { return m_charset_pending; }
    size_t output_pending() const { return m_door_bytes + m_held.door + m_transport.pending(); }
    // Where the stages' lines for the sysop's log go (what --charset auto
    // decided, characters dropped); without one they go nowhere. None is
    // told once the line is closing: the call's last line is written by then.
    using SysopNote = std::function<void(const std::string& line)>;
    void set_sysop_note(SysopNote note) { m_sysop_note = std::move(note); }

private:
    // --- ChainEnds
    void to_door(Bytes bytes) override;
    void to_wire(Bytes bytes) override;
    void hear(const LineNews& news) override;

    // A UTF-8 caller's batch is twice the size: the door's bytes that are not
    // ASCII take two or three on the wire, and a batch stays about as many of
    // the door's bytes as a CP437 caller's.
    size_t batch_bytes() const { return m_utf8 ? 2 * kBatchBytes : kBatchBytes; }
    size_t input_waiting() const { return m_in.size() + m_held.caller; }
    size_t send_other(uint8_t byte);
    // What the chain did: what its stages hold, the room a batch has.
    void after_chain();
    void read_input();
    void write_output();

    std::string m_name;
    const pc::SteadyClock& m_clock;
    DescriptorTransport m_transport;
    StageChain m_chain;
    std::deque<uint8_t> m_in;
    std::vector<uint8_t> m_door_out;  // the door's bytes, not yet through the chain: the first m_door_bytes
    size_t m_door_bytes = 0;
    size_t m_quick_room = 0;  // send() may batch this many without a look
    LineStage::Held m_held;
    bool m_telnet = false;
    bool m_utf8 = false;
    bool m_charset_pending = false;
    SysopNote m_sysop_note;
};

}  // namespace host
