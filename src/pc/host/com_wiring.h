// Builds the serial ports the options name: a UART on the machine's bus at
// the port's base and IRQ, wired to a host line.
#pragma once

#include <string>

#include "pc/host/options.h"
#include "pc/host/real_host.h"

namespace pc::host {

// Whether some COM port is wired to standard input and output (then nothing
// of the local screen may go to fd 1 or fd 2).
bool stdio_is_wired(const Options& options);

// False with *error set when a wiring is malformed or cannot be opened.
bool wire_com_ports(Machine& machine, RealHost& host, const Options& options, std::string* error);

}  // namespace pc::host
