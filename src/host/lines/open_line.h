// The caller's line a wiring names:
//   stdio               standard input (fd 0) and output (fd 1)
//   fd:N                a descriptor the BBS left open (socket or tty)
//   tcp:HOST:PORT       a TCP connection out
//   listen:[ADDR:]PORT  the one caller who connects (default 127.0.0.1)
//   serial:DEVICE       a serial device through termios
// A terminal (stdio or fd:N on a tty, or a serial device) is put in raw mode
// and follows the rate and format the program sets; a socket speaks telnet
// per the options, in the character set they name.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/lines/stream_line.h"
#include "host/lines/telnet_mode.h"

namespace host {

// listening(where) is told the address before a listen: line waits for its
// caller, at most listen_timeout_ms (-1: without end). nullptr with *error
// (without the wiring in front) on failure.
std::unique_ptr<StreamLine> open_line(const std::string& wiring, const LineOptions& options,
                                      const std::function<void(const std::string& where)>& listening,
                                      std::string* error, int listen_timeout_ms = -1);

// Standard input and output, or another pair standing for them.
std::unique_ptr<StreamLine> open_stdio_line(const LineOptions& options, std::string* error, int in_fd = 0,
                                            int out_fd = 1);
// An inherited descriptor; the line owns it from here on.
std::unique_ptr<StreamLine> open_fd_line(int fd, const LineOptions& options, std::string* error);
// A terminal device by path.
std::unique_ptr<StreamLine> open_serial_line(const std::string& device, std::string* error,
                                             Charset charset = Charset::kCp437);

}  // namespace host
