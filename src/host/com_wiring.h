// Builds the serial ports the options name: a UART on the machine's bus at
// the port's base and IRQ, wired to a host line.
//
// COM1 is at 3F8h with IRQ 4 and COM2 at 2F8h with IRQ 3, as on every PC.
// COM3 and COM4 have no fixed place: they default to 3E8h/IRQ 4 and
// 2E8h/IRQ 3, and take another with a suffix @BASE,IRQ (hexadecimal base,
// IRQ 2 to 7), as in --com3 stdio@3E8,5. A port not wired is absent: its
// registers read 0FFh like any empty I/O port.
#pragma once

#include <cstdint>
#include <string>

#include "host/options.h"
#include "host/real_host.h"

namespace host {

struct ComWiring {
    int number = 0;    // 1 to 4
    std::string line;  // the wiring without its @BASE,IRQ
    uint16_t base = 0;
    int irq = 0;
};

// One --comN value; false with *error set when malformed.
bool parse_com_port(int number, const std::string& value, ComWiring* port, std::string* error);

// Whether some COM port is wired to standard input and output (then nothing
// of the local screen may go to fd 1 or fd 2).
bool stdio_is_wired(const Options& options);

// Whether standard error is the caller's line: the same terminal, socket or
// pipe as a descriptor the wirings make the caller's (0 and 1 for stdio, N
// for fd:N), so that nothing meant for the sysop may be written there. Asked
// before the lines are opened.
bool standard_error_is_callers_line(const Options& options);

// False with *error set when a wiring is malformed or cannot be opened. A
// listen: wiring waits here for its caller, before the door starts. With any
// port wired, SIGHUP and SIGTERM count as carrier loss from here on.
bool wire_com_ports(pc::Machine& machine, RealHost& host, const Options& options, std::string* error);

// A line for COM port `number` on descriptor `fd`, which the line owns from
// here on, and the host the line; telnet and character set per the options.
// nullptr with *error set.
pc::Line* open_com_descriptor(RealHost& host, const Options& options, int number, int fd, std::string* error);

}  // namespace host
