// A socket taken for a BBS bridge (--telnet auto, a peer on this machine)
// that may yet be a telnet client: its bytes are data until it sends IAC and
// a command byte, and from that IAC on the line speaks telnet (this stage
// puts a telnet stage in its place). IAC IAC, or IAC and a data byte, are
// data either way; an IAC that ends what could be read is kept until the
// next byte tells, or taken as data FFh once nothing more has come.
#pragma once

#include "host/lines/line_stage.h"

namespace host {

class TelnetWatch final : public LineStage {
public:
    void receive(Bytes bytes) override;
    void input_paused() override;

private:
    void start_telnet(Bytes rest);

    bool m_iac_held = false;
};

}  // namespace host
