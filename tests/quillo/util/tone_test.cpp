// Speaker tones: what tone and beep write to the timer and the speaker gate.
#include <gtest/gtest.h>

#include <vector>

#include "pc/hw/speaker.h"
#include "pc/machine.h"
#include "support/test_host.h"
#include "util/tone.h"

namespace quillo_test {
namespace {

// Checks tones at two levels. A recorder attached to the timer and gate ports keeps the exact
// writes of tone and beep in order; then a machine with its own speaker reports to its host the
// frequencies that would be heard. The waits of beep run on the simulated clock.
struct PortWrite {
    uint16_t port;
    uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

// Stands on the timer and gate ports in place of the speaker and records.
class PortRecorder final : public pc::PortDevice {
public:
    // beep changes only two bits of port 61h, so a read must give back what was last written
    // there.
    uint8_t read_port(uint16_t port) override { return port == 0x61 ? gate : 0xFF; }
    void write_port(uint16_t port, uint8_t value) override {
        writes.push_back({port, value});
        if (port == 0x61) gate = value;
    }
    std::vector<PortWrite> writes;
    uint8_t gate = 0;
};

class Tone : public ::testing::Test {
protected:
    Tone() {
        // Two ports from 42h: channel 2's data port and the control port 43h.
        pc.machine.io().attach(0x42, 2, &recorder);
        pc.machine.io().attach(0x61, 1, &recorder);
    }
    TestMachine pc;
    PortRecorder recorder;
};

TEST_F(Tone, ProgramsChannel2WithTheDivisor) {
    tone(1000);  // 1,193,180 / 1000 = 1193 = 04A9h
    // The low byte goes first: 04A9h is sent as A9h = 169, then 4.
    EXPECT_EQ(recorder.writes, (std::vector<PortWrite>{{0x43, 0xB6}, {0x42, 169}, {0x42, 4}}));
    recorder.writes.clear();
    tone(18);  // 66287: past 65535, only the low 16 bits (02EFh) reach the timer
    EXPECT_EQ(recorder.writes, (std::vector<PortWrite>{{0x43, 0xB6}, {0x42, 0xEF}, {0x42, 0x02}}));
}

TEST_F(Tone, BeepSwitchesTheGateAndLeavesTheOtherBits) {
    for (uint8_t before : {uint8_t{0x00}, uint8_t{0xFC}, uint8_t{0xA6}}) {
        recorder.writes.clear();
        recorder.gate = before;
        int64_t start = pc.clock.now_ns();
        beep(440, 3);
        // Three writes of tone, then gate on and gate off; the checks below index the last two.
        ASSERT_EQ(recorder.writes.size(), 5u);
        EXPECT_EQ(recorder.writes[3], (PortWrite{0x61, static_cast<uint8_t>(before | 0x03)}));
        // Both gate bits end clear even if one was set before: A6h goes to A7h, then to A4h.
        EXPECT_EQ(recorder.writes[4], (PortWrite{0x61, static_cast<uint8_t>(before & 0xFC)}));
        double waited = static_cast<double>(pc.clock.now_ns() - start) / 1e9;
        // The first of the three ticks may be partly over when beep starts, so the wait lies
        // between two and three ticks of about 54.9 ms.
        EXPECT_GT(waited, 2 * 0.0549);
        EXPECT_LT(waited, 3 * 0.0550);
    }
}

class ListeningHost final : public QuietHost {
public:
    using QuietHost::QuietHost;
    void speaker(unsigned frequency_hz) override { heard.push_back(frequency_hz); }
    std::vector<unsigned> heard;
};

TEST(Speaker, SoundsWhileBothGateBitsAreSet) {
    pc::SimClock clock(kDefaultStartNs);
    ListeningHost host(clock);
    pc::Machine machine(clock, host, pc::DriveMap::standard());
    pc::CurrentMachine current(machine);
    beep(1000, 2);
    // 0 stands for silence, reported when the gate closes.
    EXPECT_EQ(host.heard, (std::vector<unsigned>{1000, 0}));
    tone(2000);  // the speaker is off: the pitch changes silently
    EXPECT_EQ(host.heard, (std::vector<unsigned>{1000, 0}));
}

}  // namespace
}  // namespace quillo_test
