/*
 * Turns a wiring string into a ready StreamLine. open_line() matches the prefix, checks the rest
 * and hands over to the opener for that kind. Each opener here checks its descriptors, records in
 * LineEnds what is read, written and owned, puts terminals under a TtyPort, and settles the speech
 * before the line is built. The TCP kinds are passed on to the socket functions. On failure the
 * result is nullptr and *error says why.
 */
#include "host/lines/open_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/lines/socket_lines.h"
#include "host/lines/tty_port.h"

namespace host {

namespace {

// Compares what the descriptors refer to, not their numbers: 0 and 1 dup'ed from one socket or
// terminal match, two different pipes do not. A failed fstat counts as different.
bool same_file(int a, int b) {
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino && first.st_rdev == second.st_rdev;
}

bool starts_with(const std::string& text, const char* prefix, std::string* rest) {
    size_t length = std::char_traits<char>::length(prefix);
    // compare() clips to the text's length, so a text shorter than the prefix simply differs.
    // *rest is written only on a match: "tcp:host:23" with "tcp:" leaves "host:23".
    if (text.compare(0, length, prefix) != 0) return false;
    *rest = text.substr(length);
    return true;
}

}  // namespace

std::unique_ptr<StreamLine> open_stdio_line(const LineOptions& options, std::string* error, int in_fd,
                                            int out_fd) {
    LineEnds ends;
    LineSpeech speech;
    speech.charset = options.charset;
    ends.in_fd = in_fd;
    ends.out_fd = out_fd;
    // F_GETFL changes nothing and fails on a closed descriptor, which is caught here before any
    // terminal is touched.
    if (fcntl(in_fd, F_GETFL) < 0 || fcntl(out_fd, F_GETFL) < 0) {
        *error = "standard input or output is closed";
        return nullptr;
    }
    if (isatty(in_fd)) {
        ends.tty = TtyPort::open(in_fd, error);
        if (!ends.tty) return nullptr;
    }
    // One terminal on both sides is already covered by ends.tty; only a different one needs a port
    // of its own.
    if (isatty(out_fd) && !same_file(in_fd, out_fd)) {
        ends.out_tty = TtyPort::open(out_fd, error);
        if (!ends.out_tty) return nullptr;
    }
    // One object used both ways may be a socket, so its speech replaces the plain one set above.
    // Separate input and output keep just the charset. ends.owned stays empty, so the line does
    // not close these descriptors.
    if (same_file(in_fd, out_fd)) speech = socket_speech(options, in_fd);
    return std::make_unique<StreamLine>("stdio", std::move(ends), speech, *options.clock);
}

std::unique_ptr<StreamLine> open_fd_line(int fd, const LineOptions& options, std::string* error) {
    if (fcntl(fd, F_GETFD) < 0) {
        *error = "descriptor " + std::to_string(fd) + " is not open";
        return nullptr;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);  // the line is ours now; no child inherits it
    LineEnds ends;
    ends.in_fd = ends.out_fd = fd;
    // Owned from here on: a failure further down closes the descriptor too, while the check above
    // leaves the caller's number alone.
    ends.owned.reset(fd);
    LineSpeech speech;
    speech.charset = options.charset;
    if (isatty(fd)) {
        ends.tty = TtyPort::open(fd, error);
        if (!ends.tty) return nullptr;
    } else {
        speech = socket_speech(options, fd);
    }
    return std::make_unique<StreamLine>("fd:" + std::to_string(fd), std::move(ends), speech, *options.clock);
}

std::unique_ptr<StreamLine> open_serial_line(const std::string& device, std::string* error, Charset charset) {
    // O_NOCTTY keeps the device from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps open() from waiting for carrier on a modem port.
    pc::UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        *error = error_text(errno);
        return nullptr;
    }
    LineEnds ends;
    ends.in_fd = ends.out_fd = fd.get();
    ends.tty = TtyPort::open(fd.get(), error);
    if (!ends.tty) return nullptr;
    // Moving the owner leaves the descriptor number unchanged, so in_fd, out_fd and the TtyPort
    // stay valid. Until this point fd closes the device on a failure.
    ends.owned = std::move(fd);
    LineSpeech speech;
    speech.charset = charset;
    return std::make_unique<StreamLine>("serial:" + device, std::move(ends), speech);
}

std::unique_ptr<StreamLine> open_line(const std::string& wiring, const LineOptions& options,
                                      const std::function<void(const std::string& where)>& listening,
                                      std::string* error, int listen_timeout_ms) {
    std::string rest;
    if (wiring == "stdio") return open_stdio_line(options, error);
    if (starts_with(wiring, "fd:", &rest)) {
        // Digits only and at most six of them, so std::stoi below can neither throw nor overflow:
        // the largest value is 999999. "fd:", "fd:-1" and "fd:3x" are refused.
        if (rest.empty() || rest.size() > 6 || rest.find_first_not_of("0123456789") != std::string::npos) {
            *error = "fd: wants a descriptor number, as in fd:3";
            return nullptr;
        }
        return open_fd_line(std::stoi(rest), options, error);
    }
    if (starts_with(wiring, "tcp:", &rest)) {
        std::string host, port;
        if (!split_host_port(rest, false, &host, &port, error)) return nullptr;
        return connect_tcp_line(wiring, host, port, options, error);
    }
    if (starts_with(wiring, "listen:", &rest)) {
        std::string host, port;
        // Here the host may be left out, unlike for tcp: above; TcpListener::open() then uses the
        // loopback address.
        if (!split_host_port(rest, true, &host, &port, error)) return nullptr;
        std::unique_ptr<TcpListener> listener = TcpListener::open(host, port, error);
        if (!listener) return nullptr;
        // Told only once the socket is listening, so whoever learns the address can connect at
        // once. An empty function is allowed.
        if (listening) listening(listener->where());
        std::unique_ptr<StreamLine> line = listener->accept_caller(wiring, options, listen_timeout_ms, error);
        // This must stay the exact text accept_caller() gives for a timeout, or the address and
        // the limit are not added. With 30000 ms the message ends in "within 30 seconds".
        if (!line && *error == "no caller came")
            *error = "no caller came to " + listener->where() + " within " +
                     std::to_string(listen_timeout_ms / 1000) +
                     (listen_timeout_ms == 1000 ? " second" : " seconds");
        return line;
    }
    if (starts_with(wiring, "serial:", &rest)) {
        if (rest.empty()) {
            *error = "serial: wants a device, as in serial:/dev/ttyS0";
            return nullptr;
        }
        return open_serial_line(rest, error, options.charset);
    }
    *error = "unknown wiring (stdio, fd:N, tcp:HOST:PORT, listen:[ADDR:]PORT or serial:DEVICE)";
    return nullptr;
}

}  // namespace host
