#include "host/lines/raw_enter.h"

#include <cstring>

namespace host {

void RawEnter::send(Bytes bytes) {
    if (!bytes.empty()) m_judged = true;
    to_wire(bytes);
}

void RawEnter::receive(Bytes bytes) {
    if (bytes.empty()) return;
    const bool after_cr = m_after_cr;
    m_after_cr = bytes.back() == '\r';
    // Most reads hold no LF at all: they go on untouched.
    const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
    if (!lf) {
        to_door(bytes);
        return;
    }
    m_buffer.assign(bytes.begin(), bytes.end());
    for (size_t i = static_cast<size_t>(static_cast<const uint8_t*>(lf) - bytes.data()); i < m_buffer.size();
         ++i) {
        // The look back is into bytes, not m_buffer: LF LF becomes CR CR, where the rewritten
        // first CR would have shielded the second.
        const bool follows_cr = i == 0 ? after_cr : bytes[i - 1] == '\r';
        if (m_buffer[i] == '\n' && !follows_cr) m_buffer[i] = '\r';
    }
    to_door(m_buffer);
}

void RawEnter::hear(const LineNews& news) {
    if (m_above_telnet) {
        // A telnet client by the greeting; after it, the judgment stands.
        if (news.kind == LineNews::Kind::kTelnetSpoken && !m_judged) step_aside();
        return;
    }
    if (news.kind == LineNews::Kind::kTelnetStarted) step_aside();
}

}  // namespace host
