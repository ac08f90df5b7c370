// What a serial port is wired to, as the UART sees it: bytes in and out,
// modem lines, and the line parameters the program set. The UART model knows
// nothing of sockets, terminals or telnet; each host line implements this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

struct ModemLines {
    bool dcd = false;  // carrier: the connection is up
    bool cts = false;  // the line can take more
    bool dsr = false;
    bool ri = false;
};

// The side of a line that listens to it: the UART it is wired to.
class LineListener {
public:
    // Something changed at the far end: input arrived, a modem line moved,
    // or room came free for held output. The listener looks now. Called
    // from the host's servicing of the line, never while the listener is
    // itself calling the line.
    virtual void line_changed() = 0;

protected:
    ~LineListener() = default;
};

class Line {
public:
    virtual ~Line() = default;
    // Takes up to `capacity` bytes that have arrived from the other end.
    virtual size_t receive(uint8_t* buffer, size_t capacity) = 0;
    virtual bool has_input() const = 0;
    // Queues one byte for the other end; only called while modem().cts.
    // Returns how many more bytes it takes before CTS drops: 0 when it is
    // full now, or something else changed with the send (the connection
    // lost), and the sender should look at modem() again.
    virtual size_t send(uint8_t byte) = 0;
    virtual ModemLines modem() const = 0;
    virtual void set_control(bool dtr, bool rts) = 0;
    // The rate and the line control byte (data bits, parity, stop bits) the
    // program wrote; a line without a real wire may ignore them.
    virtual void set_format(unsigned baud, uint8_t line_control) = 0;

    // The UART sets itself here when it is wired to the line, and clears it
    // when it goes. A line announces every change that comes from the far
    // end or the host; what a send changes, send() returns instead.
    void set_listener(LineListener* listener) { m_listener = listener; }

protected:
    void announce() const {
        if (m_listener) m_listener->line_changed();
    }

private:
    LineListener* m_listener = nullptr;
};

}  // namespace pc
