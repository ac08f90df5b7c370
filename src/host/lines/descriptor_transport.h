// The descriptors a caller's line runs over, as a transport of bytes: made
// non-blocking while held and put back as found, output gathered into a
// queue that is written whenever the line asks (never a system call per
// byte), input read as far as the line asks, the modem lines, and the
// connection's end.
//
// Carrier is the connection: end of file, EIO, EPIPE, ECONNRESET or a hang-up
// on the descriptor drop it for good, and so does SIGHUP or SIGTERM (see
// signals.h). A terminal device with modem wires reports its own DCD, CTS,
// DSR and RI; anything else reports DCD, DSR and CTS high while connected.
// When the transport goes, the last output is drained for a while, and a
// connection of its own is hung up in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/lines/tty_port.h"
#include "pc/line.h"
#include "pc/unique_fd.h"

struct pollfd;

namespace host {

// The descriptors a line runs over, and what it owns of them.
struct LineEnds {
    int in_fd = -1;
    int out_fd = -1;
    pc::UniqueFd owned;                // closed when the line goes (none for stdio)
    bool own_connection = false;       // a socket this line made: hung up in order at the end
    std::unique_ptr<TtyPort> tty;      // in_fd is a terminal: raw mode, modem lines, format
    std::unique_ptr<TtyPort> out_tty;  // out_fd is another terminal: raw mode too
};

class DescriptorTransport {
public:
    // How long the last output may take to drain when the transport goes, and
    // how long a connection of our own waits for the caller's side to close.
    // After a hang-up signal the caller is gone and the node must be free
    // within a quarter second: the drain is short and nobody is waited for.
    static constexpr int kFinalDrainMs = 2000;
    static constexpr int kHangUpMs = 1000;
    static constexpr int kSignalledMs = 100;

    explicit DescriptorTransport(LineEnds ends);
    ~DescriptorTransport();
    DescriptorTransport(const DescriptorTransport&) = delete;
    DescriptorTransport& operator=(const DescriptorTransport&) = delete;

    // The connection itself is up (signals aside).
    bool connected() const { return m_connected; }
    // Up, and no hang-up signal.
    bool up() const;

    // Bytes for the wire, written at the next write().
    void queue(const uint8_t* bytes, size_t count);
    size_t pending() const { return m_out.size() - m_out_head; }
    // Writes what the descriptor takes now.
    void write();
    // Reads what has come, at most capacity bytes: 0 when nothing more has
    // (or the connection was lost: see connected()).
    size_t read(uint8_t* buffer, size_t capacity);
    void lose_connection();

    void add_pollfds(std::vector<pollfd>& fds, bool want_input, bool have_output) const;
    // Reads a terminal's modem lines again.
    void refresh();
    // The modem lines, with CTS as room says (and the wire's own, on a real port).
    pc::ModemLines modem(bool room) const;
    // A real port, whose DCD, CTS, DSR and RI come from its wires.
    bool has_modem_wires() const { return m_modem_wires; }
    void set_control(bool dtr, bool rts);
    void set_format(unsigned baud, uint8_t line_control);

private:
    struct SavedFlags {
        int fd;
        int flags;
        int emergency_slot;
    };

    void reclaim();
    void drain_before_closing();
    void hang_up();

    LineEnds m_ends;
    std::vector<SavedFlags> m_saved_flags;
    std::vector<uint8_t> m_out;
    size_t m_out_head = 0;
    bool m_connected = true;
    bool m_modem_wires = false;  // a real port: DCD, CTS, DSR, RI come from it
};

}  // namespace host
