/*
 * Puts the telnet protocol between a caller's line and the door's bytes, with libtelnet as the
 * parser. Bytes from the line go through receive(), come back as data events and land in the
 * door's queue; bytes from the door go through send() and come back as send events that are handed
 * to the wire callback. The binary flag set by the client's answers decides how send() treats a
 * CR, and an error event stops both directions for good.
 */
#include "pc/host/lines/telnet_layer.h"

#include <arpa/inet.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace pc::host {

namespace {

// What the door's side will do (us) and let the client do (him).
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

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
    // The copy is bounded by both sizes, and what a short address leaves out stays zero. An
    // address of length 0 thus has family 0 and counts as local.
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
    // A tty or pipe gets no telnet even when the mode is on.
    if (mode == TelnetMode::kOff || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    if (mode == TelnetMode::kOn) return true;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // In auto mode a socket without a known peer goes without telnet.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    return !peer_is_local(&peer, length);
}

TelnetLayer::TelnetLayer(std::function<void(const uint8_t*, size_t)> wire)
    : m_wire(std::move(wire)), m_telnet(telnet_init(kOptions, &TelnetLayer::on_event, 0, this)) {
    // libtelnet returns null when it cannot allocate its state; start(), receive() and send() then
    // do nothing.
    if (!m_telnet) m_failed = true;
}

TelnetLayer::~TelnetLayer() {
    if (m_telnet) telnet_free(m_telnet);
}

void TelnetLayer::start() {
    if (!m_telnet) return;
    // Offers to echo, so that the client stops echoing by itself. SGA and binary are asked for in
    // both directions, as telnet negotiates each direction separately.
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_BINARY);
}

void TelnetLayer::receive(const uint8_t* bytes, size_t count, std::deque<uint8_t>* door) {
    if (!m_telnet || m_failed) return;
    // The queue is only borrowed for this call: telnet_recv runs on_event before it returns, and
    // deliver() finds the queue through m_door.
    m_door = door;
    telnet_recv(m_telnet, reinterpret_cast<const char*>(bytes), count);
    m_door = nullptr;
}

void TelnetLayer::send(const uint8_t* bytes, size_t count) {
    if (!m_telnet || m_failed || count == 0) return;
    // Outside binary mode a bare CR must be followed by NUL; CR LF stays as
    // it is. (A CR ending a batch is taken as bare.)
    m_escaped.clear();
    for (size_t i = 0; i < count; ++i) {
        m_escaped.push_back(static_cast<char>(bytes[i]));
        if (bytes[i] == '\r' && !m_binary_out && (i + 1 == count || bytes[i + 1] != '\n'))
            m_escaped.push_back('\0');
    }
    // telnet_send doubles any 0xFF byte, which would otherwise start a telnet command, and passes
    // the result to the wire through on_event.
    telnet_send(m_telnet, m_escaped.data(), m_escaped.size());
}

void TelnetLayer::deliver(const char* bytes, size_t count) {
    if (!m_door) return;
    for (size_t i = 0; i < count; ++i) {
        auto byte = static_cast<uint8_t>(bytes[i]);
        // A client's Enter arrives as CR LF or CR NUL, and the door gets the CR alone: 0D 0A 41
        // becomes 0D 41. The flag outlives the call, so a pair split between two reads is still
        // joined.
        if (m_after_cr && (byte == '\0' || byte == '\n')) {
            m_after_cr = false;
            continue;
        }
        m_after_cr = byte == '\r';
        m_door->push_back(byte);
    }
}

void TelnetLayer::on_event(telnet_t*, telnet_event_t* event, void* self) {
    auto* layer = static_cast<TelnetLayer*>(self);
    switch (event->type) {
        case TELNET_EV_DATA: layer->deliver(event->data.buffer, event->data.size); break;
        case TELNET_EV_SEND:
            layer->m_wire(reinterpret_cast<const uint8_t*>(event->data.buffer), event->data.size);
            break;
        case TELNET_EV_DO:
            // DO from the client means it accepts binary from this side, so send() stops adding
            // NULs; DONT brings them back.
            if (event->neg.telopt == TELNET_TELOPT_BINARY) layer->m_binary_out = true;
            break;
        case TELNET_EV_DONT:
            if (event->neg.telopt == TELNET_TELOPT_BINARY) layer->m_binary_out = false;
            break;
        case TELNET_EV_ERROR: layer->m_failed = true; break;
        default: break;  // commands (AYT, BRK...), warnings and the rest: nothing for the door
    }
}

}  // namespace pc::host
