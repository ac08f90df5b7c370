// The caller's bytes on COM1, through the UART, the driver's interrupt and
// receive ring, into the line editor as comment entry uses it: every line it
// hands back fits the field and holds only what it may keep (ASCII and the
// code page 437 letters), without trailing blanks. When the caller has sent
// everything, the caller hangs up, which ends the door as a lost carrier.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/comment_flow.h"
#include "console/input.h"
#include "door/door_state.h"
#include "fuzz_support.h"
#include "pc/clock.h"
#include "pc/hw/uart.h"
#include "pc/machine.h"
#include "pc/program/crt.h"
#include "serial/uart_driver.h"
#include "support/scripted_line.h"
#include "support/test_host.h"

namespace {

constexpr int16_t kCommentLineBytes = 70;

// The caller's side: the line's bytes go to the UART as the door polls, and
// once none are left, the next wait finds the carrier gone.
class CallerHost final : public pc::HostLink {
public:
    CallerHost(pc::SimClock& clock, quillo_test::ScriptedLine& line) : m_clock(clock), m_line(line) {}
    void pump() override { m_line.serviced(); }
    void wait(int64_t deadline_ns) override {
        if (!m_line.has_input()) m_line.set_carrier(false);
        if (deadline_ns > m_clock.now_ns()) m_clock.set_ns(deadline_ns);
        pump();
    }
    [[noreturn]] void terminate(int code) override { throw quillo_test::ProcessExit{code}; }

private:
    pc::SimClock& m_clock;
    quillo_test::ScriptedLine& m_line;
};

// What the editor keeps: ASCII from the blank to the tilde, and the code page
// 437 letters 128 to 254 (255 is a blank that is none).
bool kept_byte(uint8_t byte) {
    return (byte >= 32 && byte <= 126) || (byte >= 128 && byte <= 254);
}

void require_fits(const char* line) {
    size_t length = std::strlen(line);
    quillo_fuzz::require(length <= kCommentLineBytes - 1, "the line editor overran its field");
    for (size_t i = 0; i < length; ++i)
        quillo_fuzz::require(kept_byte(static_cast<uint8_t>(line[i])),
                             "the line editor kept a byte it must drop");
    quillo_fuzz::require(length == 0 || line[length - 1] != ' ', "the line editor kept trailing blanks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quillo_test::ScriptedLine line;
    line.arrive({reinterpret_cast<const char*>(data), size});
    pc::SimClock clock(quillo_test::kDefaultStartNs);
    CallerHost host(clock, line);
    pc::Machine machine(clock, host, pc::DriveMap::standard());
    pc::CurrentMachine current(machine);
    pc::attach_uart(machine, 0x3F8, 4, line);

    DoorState = DoorStateRecord{};
    ComPort = ComPortRecord{};
    DoorState.local_mode = 0;
    DoorState.com_index = 0;
    DoorState.port_baud = 38400;
    DoorState.minutes_left = 60;
    DoorState.no_upcase = 1;
    DoorState.start_time = crt::time(nullptr);
    DoorState.last_activity = DoorState.start_time;
    quillo_fuzz::require(com_open(1200, 4, 0x3F8) == 0, "COM1 did not open");

    char comment_line[kCommentLineBytes];
    try {
        for (;;) {
            blank_fill(comment_line, kCommentLineBytes);
            input_line(comment_line);
            require_fits(comment_line);
        }
    } catch (const quillo_test::ProcessExit&) {
        // The hang-up: the door closed COM1 and freed its ring (a leak is a finding).
    }
    return 0;
}
