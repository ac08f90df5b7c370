#include "host/lines/telnet_watch.h"

#include <memory>
#include <vector>

#include "host/lines/telnet_stage.h"

namespace host {

namespace {
constexpr uint8_t kIac = 0xFF;
constexpr uint8_t kFirstTelnetCommand = 0xF0;  // SE; up to DONT (FEh)
}  // namespace

void TelnetWatch::receive(Bytes bytes) {
    std::vector<uint8_t> joined;
    if (m_iac_held) {
        joined.push_back(kIac);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        bytes = joined;
        m_iac_held = false;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != kIac) continue;
        if (i + 1 == bytes.size()) {  // what may still be waiting tells what this IAC is
            to_door(bytes.first(i));
            m_iac_held = true;
            return;
        }
        if (bytes[i + 1] >= kFirstTelnetCommand && bytes[i + 1] != kIac) {
            to_door(bytes.first(i));
            start_telnet(bytes.subspan(i));
            return;
        }
        ++i;  // IAC IAC, or IAC and data: both bytes are data
    }
    to_door(bytes);
}

// The peer turned out to speak telnet: a telnet stage takes this one's place,
// makes its offers and reads the peer's bytes from the IAC on.
void TelnetWatch::start_telnet(Bytes rest) {
    auto telnet = std::make_unique<TelnetStage>(false);
    TelnetStage* started = telnet.get();
    replace_with(std::move(telnet));
    started->start();
    started->receive(rest);
}

void TelnetWatch::input_paused() {
    if (!m_iac_held) return;
    m_iac_held = false;
    const uint8_t data = kIac;
    to_door({&data, 1});
}

}  // namespace host
