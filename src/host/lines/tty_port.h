// A terminal device a line runs over: a serial port (/dev/ttyS0, a USB
// adapter) or a pseudo-terminal a BBS bridges to its caller.
//
// While held it is in raw mode: no echo, no canonical input, no signals from
// control characters, no CR/NL translation either way, no software flow
// control, 8 bits through. Its speed is kept as found until the program
// programs the divisor latch. It goes back exactly as found when released,
// or, should the process die, from the emergency table in signals.h.
#pragma once

#include <sys/ioctl.h>
#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>

namespace host {

class TtyPort {
public:
    // nullptr with *error when fd is not a terminal or its mode cannot be set.
    static std::unique_ptr<TtyPort> open(int fd, std::string* error);
    ~TtyPort();
    TtyPort(const TtyPort&) = delete;
    TtyPort& operator=(const TtyPort&) = delete;

    int fd() const { return m_fd; }

    // A real port reports DCD, CTS, DSR and RI (TIOCMGET); a pseudo-terminal
    // has no such wires.
    bool has_modem_lines() const { return m_has_modem_lines; }
    // Reads the modem lines again (cheap; called whenever the line is serviced).
    void refresh();
    bool dcd() const { return m_status & TIOCM_CAR; }
    bool cts() const { return m_status & TIOCM_CTS; }
    bool dsr() const { return m_status & TIOCM_DSR; }
    bool ri() const { return m_status & TIOCM_RNG; }

    // DTR and RTS out to the device (TIOCMSET); nothing on a pseudo-terminal.
    void set_control(bool dtr, bool rts);
    // The nearest standard rate and the 8250 line control byte: data bits
    // (bits 0-1), two stop bits (bit 2), parity enable, even and stick
    // (bits 3-5) and break (bit 6).
    void set_format(unsigned baud, uint8_t line_control);

private:
    TtyPort(int fd, const termios& original);

    int m_fd;
    termios m_original;
    termios m_current;
    int m_emergency_slot = -1;
    bool m_has_modem_lines = false;
    int m_status = 0;
    bool m_break = false;
};

// The termios speed nearest to baud (by ratio).
speed_t nearest_speed(unsigned baud);
// Sets the rate and character format of *mode from an 8250 line control
// byte (break, bit 6, is not a termios setting).
void apply_line_control(unsigned baud, uint8_t line_control, termios* mode);

}  // namespace host
