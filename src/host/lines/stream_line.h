// A caller's line over host descriptors: standard input and output, an
// inherited descriptor, a TCP socket, or a terminal device. It is both the
// Line a UART talks to and a part of the host's poll(2) loop.
//
// Carrier is the connection: end of file, EIO, EPIPE, ECONNRESET or a hang-up
// on the descriptor drop DCD for good, and so does SIGHUP or SIGTERM (see
// signals.h). A terminal device with modem wires reports its own DCD, CTS,
// DSR and RI; anything else reports DCD, DSR and CTS high while connected.
//
// Nothing here blocks the door: the descriptors are non-blocking, output is
// gathered into batches (never a system call per byte) and written when a
// batch is full, whenever the host services the line, before the machine
// sleeps, and at the end. CTS is clear while a full batch waits on a
// descriptor that cannot take it. Input is read while fewer than
// kInputLimit bytes wait for the door, so a door that stops reading pushes
// back on the caller instead of filling memory.
//
// A UTF-8 caller's bytes are translated here, both ways (see charset.h).
// Where the character set is to be learnt from a telnet client, the door's
// output is held until the client has answered, or kCharsetWaitMs have
// passed (then it is code page 437), so that not even the first screen goes
// out in the wrong one. On a socket taken for a bridge (auto, a peer on this
// machine) telnet starts the moment the peer sends a telnet command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/descriptors.h"
#include "host/host_part.h"
#include "host/lines/charset.h"
#include "host/lines/telnet_layer.h"
#include "host/lines/tty_port.h"
#include "host/signals.h"
#include "pc/line.h"

namespace host {

// What the machine options say of every caller's line.
struct LineOptions {
    TelnetMode telnet = TelnetMode::kAuto;
    Charset charset = Charset::kCp437;
    LineOptions() = default;
    // A mode alone is the common case.
    LineOptions(TelnetMode mode) : telnet(mode) {}  // NOLINT(google-explicit-constructor)
};

// The descriptors a line runs over, and what it owns of them.
struct LineEnds {
    int in_fd = -1;
    int out_fd = -1;
    pc::UniqueFd owned;             // closed when the line goes (none for stdio)
    bool telnet = false;            // speak telnet on the connection
    bool watch_for_telnet = false;  // start telnet when the peer sends a telnet command
    Charset charset = Charset::kCp437;
    bool own_connection = false;       // a socket this line made: hung up in order at the end
    std::unique_ptr<TtyPort> tty;      // in_fd is a terminal: raw mode, modem lines, format
    std::unique_ptr<TtyPort> out_tty;  // out_fd is another terminal: raw mode too
};

// Telnet and the character set on socket fd as the options ask.
void choose_telnet(const LineOptions& options, int fd, LineEnds* ends);

class StreamLine final : public pc::Line, public HostPart {
public:
    // Output goes to the descriptor in batches this large (and CTS drops
    // while a whole batch waits): few system calls while a file streams out.
    static constexpr size_t kBatchBytes = 16384;
    // How long a telnet client has to say which character set it shows.
    static constexpr int kCharsetWaitMs = 1000;
    static constexpr size_t kInputLimit = size_t{64} * 1024;
    // How long the last output may take to drain when the line goes, and
    // how long a connection of our own waits for the caller's side to close.
    // After a hang-up signal the caller is gone and the node must be free
    // within a quarter second: the drain is short and nobody is waited for.
    static constexpr int kFinalDrainMs = 2000;
    static constexpr int kHangUpMs = 1000;
    static constexpr int kSignalledMs = 100;

    StreamLine(std::string name, LineEnds ends);
    ~StreamLine() override;
    StreamLine(const StreamLine&) = delete;
    StreamLine& operator=(const StreamLine&) = delete;

    // --- pc::Line
    size_t receive(uint8_t* buffer, size_t capacity) override;
    bool has_input() const override { return !m_in.empty(); }
    void send(uint8_t byte) override;
    pc::ModemLines modem() const override;
    void set_control(bool dtr, bool rts) override;
    void set_format(unsigned baud, uint8_t line_control) override;

    // --- HostPart
    void add_pollfds(std::vector<pollfd>& fds) override;
    void service() override;
    void flush() override;
    bool caller_lost() const override { return !m_connected || hangup_signalled(); }
    // The character set's wait running out; a port's modem wires, which say
    // nothing on the descriptor, looked at every 50 ms.
    int64_t service_due_ns() const override;

    const std::string& name() const { return m_name; }
    // The connection itself is up (signals aside).
    bool connected() const { return m_connected; }
    bool speaks_telnet() const { return m_telnet != nullptr; }
    // The caller's bytes are UTF-8 (false while that is still being asked).
    bool speaks_utf8() const { return m_utf8; }
    bool charset_pending() const { return m_charset_pending; }
    size_t output_pending() const { return m_out.size() - m_out_head + m_door_out.size() + m_held.size(); }

private:
    struct SavedFlags {
        int fd;
        int flags;
        int emergency_slot;
    };

    size_t wire_pending() const { return m_out.size() - m_out_head; }
    // A UTF-8 caller's batch is twice the size: the door's bytes that are not
    // ASCII take two or three on the wire, and a batch stays about as many of
    // the door's bytes as a CP437 caller's.
    size_t batch_bytes() const { return m_utf8 ? 2 * kBatchBytes : kBatchBytes; }
    void queue_output(const uint8_t* bytes, size_t count);
    void reclaim_output();
    void pass_on(const uint8_t* bytes, size_t count);
    // send() for all but a byte that joins a telnet batch with room left.
    void send_other(uint8_t byte);
    void start_telnet();
    void charset_heard(bool utf8);
    void settle_charset_if_due();
    void take_in(const uint8_t* bytes, size_t count);
    void take_in_watching(const uint8_t* bytes, size_t count);
    void read_input();
    void write_output();
    void lose_connection();
    void drain_before_closing();
    void hang_up();

    std::string m_name;
    LineEnds m_ends;
    std::vector<SavedFlags> m_saved_flags;
    std::unique_ptr<TelnetLayer> m_telnet;
    std::deque<uint8_t> m_in;
    std::vector<uint8_t> m_out;
    std::vector<uint8_t> m_door_out;  // the door's bytes not yet through telnet
    std::vector<uint8_t> m_held;      // the door's bytes while the character set is asked
    std::deque<uint8_t> m_telnet_data;
    Utf8Decoder m_decoder;
    bool m_utf8 = false;
    bool m_charset_pending = false;
    int64_t m_charset_deadline_ns = 0;
    bool m_iac_held = false;  // a bridge's last byte read was IAC: what follows tells
    size_t m_out_head = 0;
    bool m_connected = true;
    bool m_modem_wires = false;  // a real port: DCD, CTS, DSR, RI come from it
};

}  // namespace host
