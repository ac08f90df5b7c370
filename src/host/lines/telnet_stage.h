// Telnet on a caller's line, through libtelnet: the stage between the bytes
// on the wire and the bytes the door sees. The UART never meets telnet.
//
// At the start the door's side offers what a BBS wants from a caller's
// client: we echo (WILL ECHO) and suppress go-ahead both ways (WILL SGA,
// DO SGA), which puts a client in character-at-a-time mode, and 8-bit
// binary both ways (WILL BINARY, DO BINARY). Anything else the client offers
// or asks for is refused (DONT / WONT). Data bytes 0xFF are doubled going
// out and undoubled coming in; a client's end of line, CR NUL or CR LF,
// reaches the door as the one CR a terminal key sends.
//
// Asked to, the stage also asks the client's character set: it offers
// CHARSET (RFC 2066, WILL CHARSET and then a REQUEST for "UTF-8" or "CP437")
// and asks for the terminal type (DO TTYPE), and tells the other stages what
// the client answers (LineNews): the character set it accepts, or that it
// rejects or refuses; the terminal type it names, or that it will not. A
// client's own REQUEST is answered: UTF-8 is accepted while the line's
// character set is open or is UTF-8.
//
// The first telnet command the peer sends (IAC and a command byte) is told
// too: a peer that sends none is no telnet client (nc, a raw socket).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/lines/line_stage.h"

struct telnet_t;
union telnet_event_t;

namespace host {

class TelnetStage final : public LineStage {
public:
    explicit TelnetStage(bool ask_charset);
    ~TelnetStage() override;
    TelnetStage(const TelnetStage&) = delete;
    TelnetStage& operator=(const TelnetStage&) = delete;

    // Our opening offers.
    void start() override;
    // The door's output, escaped for the wire.
    void send(Bytes bytes) override;
    // Bytes from the wire: the door's data goes up, answers go down.
    void receive(Bytes bytes) override;
    void hear(const LineNews& news) override;

private:
    static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
    void deliver(const char* bytes, size_t count);
    void on_charset_subnegotiation(const char* bytes, size_t size);
    void watch_for_refusals(Bytes bytes);
    void watch_for_telnet(Bytes bytes);
    void fail();

    const bool m_ask_charset;
    telnet_t* m_telnet;
    bool m_after_cr = false;
    bool m_binary_out = false;    // the client agreed to take 8-bit data from us
    bool m_settled = false;       // the line's character set is decided...
    bool m_settled_utf8 = false;  // ...and is UTF-8
    bool m_charset_answered = false;
    bool m_terminal_answered = false;
    // Where the bytes watched for refusals stand in a telnet command.
    enum class RefusalState { kData, kAfterIac, kAfterIacDont, kAfterIacWont };
    RefusalState m_refusal_state = RefusalState::kData;
    bool m_peer_spoke = false;
    bool m_after_iac = false;
    bool m_failed = false;
    std::vector<char> m_escaped;
    std::vector<uint8_t> m_data;
};

}  // namespace host
