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

class Line {
public:
    virtual ~Line() = default;
    // Takes up to `capacity` bytes that have arrived from the other end.
    virtual size_t receive(uint8_t* buffer, size_t capacity) = 0;
    virtual bool has_input() const = 0;
    // Queues one byte for the other end; only called while modem().cts.
    virtual void send(uint8_t byte) = 0;
    virtual ModemLines modem() const = 0;
    virtual void set_control(bool dtr, bool rts) = 0;
    // The rate and the line control byte (data bits, parity, stop bits) the
    // program wrote; a line without a real wire may ignore them.
    virtual void set_format(unsigned baud, uint8_t line_control) = 0;
};

}  // namespace pc
