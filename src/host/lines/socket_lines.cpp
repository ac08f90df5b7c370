/*
 * Makes lines over TCP, either by connecting out or by listening for a single caller. Both ways
 * resolve the address first, use non-blocking sockets and wait in wait_for(), so that a hang-up
 * signal or a timeout can end the wait. Both finish in socket_line(), which sets the socket
 * options and gives the descriptor to the new StreamLine. A failure returns nullptr with the
 * reason in *error, and sockets opened on the way are closed by their UniqueFd.
 */
#include "host/lines/socket_lines.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "host/signals.h"
#include "pc/clock.h"

namespace host {

namespace {

// getaddrinfo() returns a linked list that must be released as a whole by freeaddrinfo(), not by
// delete.
struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

AddrInfoList resolve(const std::string& host, const std::string& port, bool passive, std::string* error) {
    addrinfo hints{};
    // Both IPv4 and IPv6 are accepted. Naming the socket type avoids a repeated entry for each
    // type, and AI_NUMERICSERV keeps the port from being looked up as a service name.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* list = nullptr;
    int failure = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (failure != 0) {
        // EAI_SYSTEM means the real reason is in errno; the other codes have their own texts.
        std::string why = failure == EAI_SYSTEM ? error_text(errno) : gai_strerror(failure);
        // The reason follows a colon in the message, so a leading capital is lowered: "Name or
        // service" becomes "name or service".
        if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] - 'A' + 'a');
        *error = "cannot resolve '" + host + "': " + why;
        return nullptr;
    }
    return AddrInfoList(list);
}

std::string describe(const sockaddr_storage& address) {
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    port = ntohs(v6->sin6_port);
    // Appended piece by piece: GCC 12 sees a false overlap in "[" + std::string (-Wrestrict).
    std::string text(1, '[');
    text += host;
    text += "]:";
    text += std::to_string(port);
    return text;
}

// Waits for fd to become ready for events; false on timeout or a hang-up signal.
bool wait_for(int fd, short events, int timeout_ms, bool* signalled) {
    // Fixed once, so that waits cut short by signals do not lengthen the whole. It is unused when
    // timeout_ms is negative, which means no limit.
    int64_t deadline = pc::monotonic_ns() + int64_t{timeout_ms} * 1'000'000;
    for (;;) {
        // Looked at on every round: a signal that interrupts poll() gives EINTR, and the loop
        // comes back here.
        if (hangup_signalled()) {
            *signalled = true;
            return false;
        }
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            int64_t left = deadline - pc::monotonic_ns();
            if (left <= 0) return false;
            // Rounded up to whole milliseconds: with 400,000 ns left, rounding down would give 0
            // and the loop would spin until the deadline, while this waits 1 ms.
            wait_ms = static_cast<int>((left + 999'999) / 1'000'000);
        }
        pollfd watch{fd, events, 0};
        int ready = ::poll(&watch, 1, wait_ms);
        // poll() also counts an error or hang-up on the descriptor as ready, so the caller must
        // still find out how its operation ended.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

// Splits "host:23" into "host" and "23", and "[::1]:23" into "::1" and "23". With host_optional,
// "2323" alone leaves *host empty. *port is written only on success, but *host may have changed on
// failure.
bool split_host_port(const std::string& text, bool host_optional, std::string* host, std::string* port,
                     std::string* error) {
    std::string rest = text;
    host->clear();
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        // The bracket must be followed by a colon. "[::1]" is refused here; "[::1]:" passes with
        // an empty port and is refused by the digit check.
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            *error = "'" + text + "' wants [ADDRESS]:PORT";
            return false;
        }
        *host = rest.substr(1, close - 1);
        rest = rest.substr(close + 2);
    } else if (size_t colon = rest.rfind(':'); colon != std::string::npos) {
        *host = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
    } else if (!host_optional) {
        *error = "'" + text + "' wants HOST:PORT";
        return false;
    }
    bool digits =
        !rest.empty() && rest.size() <= 5 && rest.find_first_not_of("0123456789") == std::string::npos;
    // std::stoul runs only after the digit check, on at most five digits, so it cannot throw. Port
    // 0 passes, which is of use when listening.
    if (!digits || std::stoul(rest) > 65535 || (host->empty() && !host_optional)) {
        *error = "'" + text + "' wants " + (host_optional ? "[ADDRESS:]PORT" : "HOST:PORT") +
                 " with a port number";
        return false;
    }
    *port = rest;
    return true;
}

std::unique_ptr<StreamLine> socket_line(std::string name, pc::UniqueFd socket, const LineOptions& options) {
    int on = 1;
    // TCP_NODELAY sends small writes without waiting to gather more, and keepalive lets the kernel
    // notice a peer that vanished silently. Neither result is checked: the line works without
    // them.
    setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(socket.get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    LineEnds ends;
    // The number is copied here and used for the speech before ownership moves below; after the
    // move, socket no longer holds it.
    ends.in_fd = ends.out_fd = socket.get();
    LineSpeech speech = socket_speech(options, socket.get());
    // Makes the transport shut the connection down in order when the line goes, instead of just
    // closing it.
    ends.own_connection = true;
    ends.owned = std::move(socket);
    return std::make_unique<StreamLine>(std::move(name), std::move(ends), speech, *options.clock);
}

std::unique_ptr<StreamLine> connect_tcp_line(std::string name, const std::string& host,
                                             const std::string& port, const LineOptions& options,
                                             std::string* error) {
    AddrInfoList addresses = resolve(host, port, false, error);
    if (!addresses) return nullptr;
    int last_error = ECONNREFUSED;
    // Addresses are tried in the resolver's order and the first that connects wins. Each has its
    // own kConnectTimeoutMs, so two silent addresses take twice that long. If all fail, the error
    // of the last one is reported.
    for (addrinfo* address = addresses.get(); address; address = address->ai_next) {
        pc::UniqueFd socket(::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                     address->ai_protocol));
        if (!socket) {
            last_error = errno;
            continue;
        }
        if (::connect(socket.get(), address->ai_addr, address->ai_addrlen) != 0) {
            // A non-blocking connect() normally reports EINPROGRESS and goes on in the background;
            // any other error ends this address.
            if (errno != EINPROGRESS) {
                last_error = errno;
                continue;
            }
            bool signalled = false;
            if (!wait_for(socket.get(), POLLOUT, kConnectTimeoutMs, &signalled)) {
                // A hang-up signal ends the whole attempt, while a timeout only moves on to the
                // next address.
                if (signalled) {
                    *error = "connecting was ended by a hang-up signal";
                    return nullptr;
                }
                last_error = ETIMEDOUT;
                continue;
            }
            // Writable means only that the attempt is over. SO_ERROR tells how: 0 for connected,
            // otherwise the errno value of the failure.
            int failure = 0;
            socklen_t length = sizeof failure;
            getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &length);
            if (failure != 0) {
                last_error = failure;
                continue;
            }
        }
        return socket_line(std::move(name), std::move(socket), options);
    }
    *error = error_text(last_error);
    return nullptr;
}

std::unique_ptr<TcpListener> TcpListener::open(const std::string& host, const std::string& port,
                                               std::string* error) {
    // Without a host only callers on this machine can connect; listening wider must be asked for
    // by address.
    std::string address_text = host.empty() ? "127.0.0.1" : host;
    AddrInfoList addresses = resolve(address_text, port, true, error);
    if (!addresses) return nullptr;
    const addrinfo* address = addresses.get();
    pc::UniqueFd socket(::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                 address->ai_protocol));
    if (!socket) {
        *error = error_text(errno);
        return nullptr;
    }
    int on = 1;
    // Lets the port be bound again while connections from an earlier run are still in TIME_WAIT.
    setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(socket.get(), address->ai_addr, address->ai_addrlen) != 0 || ::listen(socket.get(), 1) != 0) {
        *error = "cannot listen on " + address_text + ":" + port + ": " + error_text(errno);
        return nullptr;
    }
    // The address is read back from the socket because port 0 makes the kernel choose one: where()
    // must name the port callers can really reach.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    uint16_t bound_port = bound.ss_family == AF_INET
                              ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                              : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    return std::unique_ptr<TcpListener>(new TcpListener(std::move(socket), describe(bound), bound_port));
}

std::unique_ptr<StreamLine> TcpListener::accept_caller(std::string name, const LineOptions& options,
                                                       int timeout_ms, std::string* error) {
    // The socket is gone once a caller has been accepted, so a listener serves one caller and
    // later calls end here.
    if (!m_socket) {
        *error = "no longer listening";
        return nullptr;
    }
    for (;;) {
        bool signalled = false;
        if (!wait_for(m_socket.get(), POLLIN, timeout_ms, &signalled)) {
            *error = signalled ? "the wait for a caller was ended by a hang-up signal" : "no caller came";
            return nullptr;
        }
        // The listening socket is non-blocking too, so a caller who leaves between poll() and
        // accept4() cannot block us here. The flags apply to the new socket, which does not
        // inherit them on Linux.
        pc::UniqueFd caller(::accept4(m_socket.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (caller) {
            m_socket.reset();  // one caller: nobody else gets in
            return socket_line(std::move(name), std::move(caller), options);
        }
        // These errors mean that this caller went away or the call was interrupted, so the wait
        // goes on; anything else is a failure of the listener itself.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
            *error = "accepting a caller: " + error_text(errno);
            return nullptr;
        }
    }
}

}  // namespace host
