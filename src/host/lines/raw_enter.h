// Enter on a line without telnet: terminals send CR, CR LF or CR NUL for it,
// and a raw socket or netcat caller in a cooked terminal sends LF alone. A LF
// that does not follow a CR reaches the door as the CR of Enter; CR LF and
// CR NUL go on as they are (the door's line editor takes the CR and drops
// the rest). When telnet starts on the line, telnet's own rules take over
// and this stage steps aside.
#pragma once

#include <cstdint>
#include <vector>

#include "host/lines/byte_filter.h"

namespace host {

class RawEnter final : public ByteFilter {
public:
    void receive(Bytes bytes) override;
    void hear(const LineNews& news) override;

private:
    bool m_after_cr = false;
    std::vector<uint8_t> m_buffer;
};

}  // namespace host
