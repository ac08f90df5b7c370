// Enter from a caller who speaks no telnet: terminals send CR, CR LF or
// CR NUL for it, and a raw socket or netcat caller in a cooked terminal sends
// LF alone. A LF that does not follow a CR reaches the door as the CR of
// Enter; CR LF and CR NUL go on as they are (the door's line editor takes
// the CR and drops the rest).
//
// On a line without telnet, the stage steps aside when telnet starts (a
// bridge peer's telnet command), and telnet's own rules take over. On a
// telnet line it stands above the telnet stage until the door's first
// output goes out (the greeting): a peer that has sent a telnet command by
// then is a telnet client and the stage steps aside; one that has sent none
// (nc, a raw socket script) is no telnet client, and its bare LF stays Enter
// for the rest of the call, whatever it sends later.
#pragma once

#include <cstdint>
#include <vector>

#include "host/lines/line_stage.h"

namespace host {

class RawEnter final : public LineStage {
public:
    // above_telnet: the line speaks telnet, and the stage stands above it.
    explicit RawEnter(bool above_telnet = false) : m_above_telnet(above_telnet) {}

    void send(Bytes bytes) override;
    void receive(Bytes bytes) override;
    void hear(const LineNews& news) override;

private:
    const bool m_above_telnet;
    bool m_judged = false;  // the door's first output has gone out
    bool m_after_cr = false;
    std::vector<uint8_t> m_buffer;
};

}  // namespace host
