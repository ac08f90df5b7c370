/*
 * Turns the telnet setting into a yes or no for one descriptor. parse_telnet_mode() reads the
 * setting's text, telnet_wanted() applies it to the descriptor, and for kAuto it asks
 * peer_is_local() about the address at the other end. Nothing is kept between calls.
 */
#include "host/lines/telnet_mode.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace host {

// Matching is exact, case included. On any other text *mode is left untouched.
bool parse_telnet_mode(const std::string& text, TelnetMode* mode) {
    if (text == "on")
        *mode = TelnetMode::kOn;
    else if (text == "off")
        *mode = TelnetMode::kOff;
    else if (text == "auto")
        *mode = TelnetMode::kAuto;
    else
        return false;
    return true;
}

bool peer_is_local(const void* address, size_t length) {
    sockaddr_storage peer{};
    std::memcpy(&peer, address, std::min(length, sizeof peer));
    if (peer.ss_family == AF_INET) {
        sockaddr_in v4{};
        std::memcpy(&v4, &peer, sizeof v4);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        sockaddr_in6 v6{};
        std::memcpy(&v6, &peer, sizeof v6);
        if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127;
    }
    return true;  // a local (Unix) socket
}

bool telnet_wanted(TelnetMode mode, int fd) {
    struct stat info {};
    if (mode == TelnetMode::kOff || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    if (mode == TelnetMode::kOn) return true;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // An unconnected socket has no peer to judge, so auto answers no.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    return !peer_is_local(&peer, length);
}

}  // namespace host
