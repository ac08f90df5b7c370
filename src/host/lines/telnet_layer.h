// Telnet on a socket line, through libtelnet: the layer between the bytes on
// the wire and the bytes the door sees. The UART never meets telnet.
//
// At the start the door's side offers what a BBS wants from a caller's
// client: we echo (WILL ECHO) and suppress go-ahead both ways (WILL SGA,
// DO SGA), which puts a client in character-at-a-time mode, and 8-bit
// binary both ways (WILL BINARY, DO BINARY). Anything else the client offers
// or asks for is refused (DONT / WONT). Data bytes 0xFF are doubled going
// out and undoubled coming in; a client's end of line, CR NUL or CR LF,
// reaches the door as the one CR a terminal key sends.
//
// Asked to, the layer also learns the client's character set: it offers
// CHARSET (RFC 2066, WILL CHARSET and then a REQUEST for "UTF-8" or "CP437")
// and asks for the terminal type (DO TTYPE). The answer is heard once: UTF-8
// when the client accepts "UTF-8"; code page 437 when it names CP437,
// rejects, refuses the option, or calls itself a terminal that shows code
// page 437 (SyncTERM, NetRunner, "ansi-bbs").
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace host {

enum class TelnetMode { kOff, kOn, kAuto };

// "on", "off" or "auto".
bool parse_telnet_mode(const std::string& text, TelnetMode* mode);

// Whether to speak telnet on descriptor fd: never on what is not a socket;
// with auto, only to a peer on the network (not loopback, not a local
// socket): a peer on this machine is a BBS bridge that speaks telnet itself.
bool telnet_wanted(TelnetMode mode, int fd);
// The auto rule on a peer address (sockaddr_in, sockaddr_in6 or other).
bool peer_is_local(const void* address, size_t length);

class TelnetLayer {
public:
    // wire receives every byte the layer puts on the socket, in order.
    // charset_heard, when given, turns on the character-set questions and
    // hears the answer once (true: UTF-8).
    explicit TelnetLayer(std::function<void(const uint8_t*, size_t)> wire,
                         std::function<void(bool utf8)> charset_heard = nullptr);
    ~TelnetLayer();
    TelnetLayer(const TelnetLayer&) = delete;
    TelnetLayer& operator=(const TelnetLayer&) = delete;

    // Our opening offers.
    void start();
    // Bytes from the socket: the door's data is appended to *door.
    void receive(const uint8_t* bytes, size_t count, std::deque<uint8_t>* door);
    // The door's output, escaped for the wire.
    void send(const uint8_t* bytes, size_t count);
    // The peer broke the protocol beyond repair; the connection is lost.
    bool failed() const { return m_failed; }

private:
    static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
    void deliver(const char* bytes, size_t count);
    void on_charset_subnegotiation(const char* bytes, size_t size);
    void hear_charset(bool utf8);
    void watch_for_charset_refusal(const uint8_t* bytes, size_t count);

    std::function<void(const uint8_t*, size_t)> m_wire;
    std::function<void(bool)> m_charset_heard;  // cleared once it has heard
    telnet_t* m_telnet;
    std::deque<uint8_t>* m_door = nullptr;
    bool m_after_cr = false;
    bool m_binary_out = false;  // the client agreed to take 8-bit data from us
    bool m_heard_utf8 = false;
    int m_refusal_state = 0;  // 1: after IAC, 2: after IAC DONT
    bool m_failed = false;
    std::vector<char> m_escaped;
};

}  // namespace host
