// TCP lines: connecting out to HOST:PORT, or listening on [ADDR:]PORT for the
// one caller who connects (accept one, then the listener closes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/descriptors.h"
#include "host/lines/stream_line.h"
#include "host/lines/telnet_mode.h"

namespace host {

// "HOST:PORT" or "[V6ADDR]:PORT"; with host_optional a bare "PORT" leaves
// *host empty. False with *error set when malformed.
bool split_host_port(const std::string& text, bool host_optional, std::string* host, std::string* port,
                     std::string* error);

// A connected socket as a line: non-blocking, Nagle off (the line batches
// itself), keep-alive on to notice a caller who vanished, telnet per mode,
// and hung up in order when the line goes.
std::unique_ptr<StreamLine> socket_line(std::string name, pc::UniqueFd socket, const LineOptions& options);

// Connects to host:port (every address it resolves to, in turn; at most
// kConnectTimeoutMs each). nullptr with *error as in "connection refused".
constexpr int kConnectTimeoutMs = 10000;
std::unique_ptr<StreamLine> connect_tcp_line(std::string name, const std::string& host,
                                             const std::string& port, const LineOptions& options,
                                             std::string* error);

class TcpListener {
public:
    // Binds and listens; an empty host is 127.0.0.1, port "0" any free port.
    static std::unique_ptr<TcpListener> open(const std::string& host, const std::string& port,
                                             std::string* error);

    // The address bound, as in "127.0.0.1:2323" or "[::1]:2323".
    const std::string& where() const { return m_where; }
    uint16_t port() const { return m_port; }

    // Waits up to timeout_ms (-1: without end) for a caller, then stops
    // listening. A hang-up signal ends the wait; nullptr with *error then,
    // on a timeout, or on failure.
    std::unique_ptr<StreamLine> accept_caller(std::string name, const LineOptions& options, int timeout_ms,
                                              std::string* error);

private:
    TcpListener(pc::UniqueFd socket, std::string where, uint16_t port)
        : m_socket(std::move(socket)), m_where(std::move(where)), m_port(port) {}

    pc::UniqueFd m_socket;
    std::string m_where;
    uint16_t m_port;
};

}  // namespace host
