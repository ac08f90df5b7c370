// The UART driver against the machine's 8250/16550, with a trace of what it
// writes to the port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "pc/hw/uart.h"
#include "pc/program/crt.h"
#include "serial/uart_driver.h"
#include "support/scripted_line.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// The defaulted comparison lets a whole vector of writes be compared at once, so an extra, missing
// or reordered write fails a test.
struct PortWrite {
    uint16_t port;
    uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

// GoogleTest prints a mismatch through this. The int cast keeps the byte from being printed as a
// character, and std::hex still holds for it: port 0x3FA with value 0xC1 reads "3fa<-c1".
std::ostream& operator<<(std::ostream& out, const PortWrite& write) {
    return out << std::hex << write.port << "<-" << int{write.value};
}

// Sits on the bus in front of a UART and records every write.
class WriteTrace final : public pc::PortDevice {
public:
    // Takes the same eight ports the UART is attached to, so it has to be built after the UART. It
    // holds only a reference, so the UART must outlive it.
    WriteTrace(pc::Machine& machine, pc::Uart& uart, uint16_t base) : m_uart(uart) {
        machine.io().attach(base, 8, this);
    }
    uint8_t read_port(uint16_t port) override { return m_uart.read_port(port); }
    // The write is noted before the UART acts on it, so anything that action sets off is listed
    // later. Reads are passed on without being noted, which lets a test look at a register without
    // disturbing the trace.
    void write_port(uint16_t port, uint8_t value) override {
        writes.push_back({port, value});
        m_uart.write_port(port, value);
    }
    std::vector<PortWrite> writes;

private:
    pc::Uart& m_uart;
};

// The driver keeps its state in the globals DoorState and ComPort, so each test starts by clearing
// them. The order of the members matters: the UART needs the machine and the line, and the trace
// needs the UART.
class UartDriver : public ::testing::Test {
protected:
    // A cleared com_index of 0 selects COM1. The rate is set because com_set_line takes it from
    // DoorState, not from an argument.
    UartDriver() {
        DoorState = DoorStateRecord{};
        ComPort = ComPortRecord{};
        DoorState.port_baud = 2400;
    }
    // Runs before the members are destroyed, so the UART is still on the bus. It also runs after
    // tests that closed the port themselves or never opened it.
    ~UartDriver() override { com_close(); }
    ScriptedLine line;
    TestMachine pc;
    pc::Uart& com1 = pc::attach_uart(pc.machine, 0x3F8, 4, line);
    WriteTrace trace{pc.machine, com1, 0x3F8};
};

TEST_F(UartDriver, OpensCom1AtItsFixedPlaceAndClosesLeavingDtrUp) {
    InterruptHandler before = getvect(0x0C);
    ASSERT_EQ(com_open(1200, 9, 0x123), 0);  // COM1 ignores the configured IRQ and base
    EXPECT_EQ(ComPort.base, 0x3F8);
    // IRQ 4 arrives at vector 8 + 4 = 0x0C. Its bit in the interrupt controller's mask is 1 << 4 =
    // 0x10, and pic_mask is the complement, 0xEF.
    EXPECT_EQ(ComPort.vector, 0x0C);
    EXPECT_EQ(ComPort.pic_mask, 0xEF);
    EXPECT_EQ(ComPort.pic_bit, 0x10);
    EXPECT_EQ(getvect(0x0C), com_isr);
    EXPECT_EQ(inportb(0x21) & 0x10, 0) << "IRQ 4 unmasked";
    // FIFO control, then modem control (DTR, RTS and OUT2, which lets the interrupt through on a
    // PC), and the receive interrupt enabled last.
    EXPECT_EQ(trace.writes, (std::vector<PortWrite>{{0x3FA, 0xC1}, {0x3FC, 0x0B}, {0x3F9, 0x01}}));

    trace.writes.clear();
    com_close();
    // No write goes to modem control at 0x3FC, which is what leaves DTR and RTS as they were.
    EXPECT_EQ(trace.writes, (std::vector<PortWrite>{{0x3F9, 0x00}, {0x3FA, 0x00}}));
    EXPECT_EQ(inportb(0x21) & 0x10, 0x10) << "IRQ 4 masked again";
    EXPECT_EQ(getvect(0x0C), before);
    EXPECT_EQ(inportb(0x3FC), 0x0B) << "DTR and RTS stay raised for the modem";
    EXPECT_EQ(ComPort.ring.block, nullptr);
}

TEST_F(UartDriver, PortsThatCannotBeOpenedHoldNothing) {
    // The last three cases name 0x3F8, where a UART does answer, so it is the IRQ or the index
    // that gets them refused and not a silent port.
    struct OpenCase {
        int16_t index;
        int16_t irq;
        uint16_t base;
    } cases[] = {
        {1, 3, 0x2F8},  // COM2: nothing on the bus there, so its registers read FFh
        {2, 1, 0x3F8},  // COM3 with IRQ 1
        {2, 8, 0x3F8},  // ... or 8
        {4, 4, 0x3F8},  // no COM5
    };
    for (const OpenCase& c : cases) {
        DoorState.com_index = c.index;
        InterruptHandler before = getvect(static_cast<uint8_t>(c.irq + 8));
        EXPECT_EQ(com_open(1200, c.irq, c.base), 1) << c.index << " " << c.irq;
        EXPECT_EQ(ComPort.ring.block, nullptr);
        EXPECT_EQ(ComPort.open, 0);
        EXPECT_EQ(getvect(static_cast<uint8_t>(c.irq + 8)), before);
    }
    // The trace covers 0x3F8 to 0x3FF only: the refused COM3 and COM5 cases wrote nothing to the
    // UART there.
    EXPECT_TRUE(trace.writes.empty());
}

TEST_F(UartDriver, Com3TakesTheConfiguredPlace) {
    // The machine's UART outlives the test body: so must its line.
    static ScriptedLine other;
    pc::attach_uart(pc.machine, 0x2E8, 5, other);
    DoorState.com_index = 2;
    // Here the arguments count: IRQ 5 gives vector 8 + 5 = 0x0D, bit 1 << 5 = 0x20 and mask 0xDF.
    ASSERT_EQ(com_open(1200, 5, 0x2E8), 0);
    EXPECT_EQ(ComPort.base, 0x2E8);
    EXPECT_EQ(ComPort.vector, 0x0D);
    EXPECT_EQ(ComPort.pic_bit, 0x20);
    EXPECT_EQ(ComPort.pic_mask, 0xDF);
    EXPECT_EQ(inportb(0x21) & 0x20, 0);
    com_close();  // while its line is still there
    // The fixture's destructor calls com_close again, and the cleared record leaves it nothing of
    // COM3 to act on.
    ComPort = ComPortRecord{};
}

TEST_F(UartDriver, LineSetUpWritesTheDivisorAndFormat) {
    ASSERT_EQ(com_open(1200, 4, 0), 0);
    // The divisor is 115200 / rate: 48 for 2400, 3 for 38400, and 384 = 0x180 for 300, sent as
    // 0x80 and then 0x01. Writing 0x80 to 0x3FB turns the first two ports into the divisor's
    // halves, and the closing format byte turns them back. A refused rate, parity or width returns
    // 2 and writes nothing, so the line keeps its setting.
    struct LineCase {
        uint16_t rate;
        int16_t parity;
        int16_t bits;
        int16_t result;
        std::vector<PortWrite> writes;
    } cases[] = {
        {2400, 0, 8, 0, {{0x3FB, 0x80}, {0x3F8, 48}, {0x3F9, 0}, {0x3FB, 0x03}}},
        {38400, 0, 8, 0, {{0x3FB, 0x80}, {0x3F8, 3}, {0x3F9, 0}, {0x3FB, 0x03}}},
        {300, 1, 7, 0, {{0x3FB, 0x80}, {0x3F8, 0x80}, {0x3F9, 0x01}, {0x3FB, 0x1A}}},
        {600, 0, 8, 2, {}},
        {57600, 0, 8, 2, {}},
        {2400, 2, 8, 2, {}},
        {2400, 0, 9, 2, {}},
    };
    for (const LineCase& c : cases) {
        trace.writes.clear();
        DoorState.port_baud = c.rate;
        EXPECT_EQ(com_set_line(c.parity, c.bits), c.result) << c.rate;
        EXPECT_EQ(trace.writes, c.writes) << c.rate;
    }
    DoorState.port_baud = 2400;
    com_set_line(0, 8);
    ASSERT_FALSE(line.formats.empty());
    // Checks the far end as well: the UART worked the same rate and format out of the bytes it was
    // given.
    EXPECT_EQ(line.formats.back(), (std::pair<unsigned, uint8_t>{2400, 0x03}));
}

// The ring's own rule, with its handler fed more than it holds: the UART in
// loopback gives it the program's own bytes a FIFO's worth at a time (a
// caller's line never overruns it: see the next test).
TEST_F(UartDriver, RingKeepsTheNewest1199Bytes) {
    ASSERT_EQ(com_open(1200, 4, 0), 0);
    outportb(ComPort.mcr_port, 0x1B);  // loopback
    std::string sent;
    for (int i = 0; i < 1300; ++i) sent.push_back(static_cast<char>('A' + i % 26));
    REGS regs{};
    // Each round sends no more than the FIFO holds, and the handler empties it before the next, so
    // any loss happens in the ring and not in the UART.
    for (size_t at = 0; at < sent.size(); at += pc::Uart::kFifoSize) {
        for (size_t i = at; i < std::min(sent.size(), at + pc::Uart::kFifoSize); ++i)
            outportb(ComPort.data_port, static_cast<uint8_t>(sent[i]));
        com_isr(regs);
    }
    std::string taken;
    // The result is wider than a byte, so the -1 for an empty ring cannot be mistaken for received
    // data.
    for (int16_t byte; (byte = com_get_char()) >= 0;) taken.push_back(static_cast<char>(byte));
    // A ring of 1200 places holds 1199 bytes, so of the 1300 sent the oldest 101 are gone.
    EXPECT_EQ(taken, sent.substr(1300 - 1199));
    EXPECT_EQ(com_rx_empty(), 1);
}

// What a caller sends at once waits in the line, as behind a UART's flow
// control, while the ring holds what the door has not taken; as the door
// takes, the rest comes in, and nothing is lost however much was sent.
TEST_F(UartDriver, ABurstLongerThanTheRingReachesTheDoorWhole) {
    ASSERT_EQ(com_open(1200, 4, 0), 0);
    std::string sent;
    for (int i = 0; i < 64 * 1024; ++i) sent.push_back(static_cast<char>('A' + i % 23));
    line.arrive(sent);
    inportb(0x21);  // a machine call: the receive interrupt is delivered here
    // The difference is negative once the write pointer has wrapped and the read pointer has not.
    // In a ring of 1200, write at 10 and read at 1190 give -1180 + 1200 = 20 bytes.
    auto ring_bytes = [] {
        const ptrdiff_t held = ComPort.ring.write - ComPort.ring.read;
        return held >= 0 ? held : held + (ComPort.ring.end - ComPort.ring.start);
    };
    EXPECT_GT(ring_bytes(), 0);
    EXPECT_LT(ring_bytes(), 1199) << "the ring was never full";
    EXPECT_FALSE(line.incoming.empty()) << "the rest waits in the line";
    std::string taken;
    ptrdiff_t most = 0;
    // A call may find the ring empty for a moment, so up to ten calls per byte are allowed. The
    // limit turns a stalled line into a failure instead of an endless loop.
    for (int calls = 0; taken.size() < sent.size() && calls < 10 * 64 * 1024; ++calls) {
        most = std::max(most, ring_bytes());
        if (int16_t byte = com_get_char(); byte >= 0) taken.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(taken.size(), sent.size());
    // Compared as a bool, so a mismatch does not print two strings of 64 KB.
    EXPECT_TRUE(taken == sent) << "every byte, in order";
    EXPECT_LT(most, 1199);
}

TEST_F(UartDriver, BytesArriveThroughTheInterrupt) {
    ASSERT_EQ(com_open(1200, 4, 0), 0);
    EXPECT_EQ(com_get_char(), -1);
    line.arrive("hi");
    EXPECT_EQ(com_get_char(), 'h');
    EXPECT_EQ(com_get_char(), 'i');
    EXPECT_EQ(com_get_char(), -1);
    com_purge();
    line.arrive("xyz");
    // Lets the interrupt move the bytes into the ring first, so that the purge has something to
    // drop.
    inportb(0x21);
    com_purge();
    EXPECT_EQ(com_rx_empty(), 1);
}

TEST_F(UartDriver, SendsWithHandshake) {
    ASSERT_EQ(com_open(1200, 4, 0), 0);
    com_put_string("ab");
    com_put_char('c');
    // The zero in the middle shows that a block goes by its length and not up to a terminator. A
    // length of 0 sends nothing.
    const uint8_t block[] = {'d', 0, 'e'};
    com_put_block(block, 3);
    com_put_block(block, 0);
    com_send_cancel();
    EXPECT_EQ(line.sent_text(), std::string("abcd\0e", 6) + "\x18\x18\x18\x18\x18\b\b\b\b\b");
}

TEST_F(UartDriver, AVanishedLineIsLostAfterAMinuteWithoutCts) {
    ASSERT_EQ(com_open(1200, 4, 0), 0);
    line.set_room(0);  // the line takes nothing more: CTS stays clear
    int64_t start = pc.clock.now_ns();
    try {
        com_put_char('x');
        FAIL() << "the send returned";
    } catch (const ProcessExit& exit) {
        // Held in one byte, -99 is 256 - 99 = 157, the exit code hang_up_test.cpp expects.
        EXPECT_EQ(exit.code, -99);
    }
    double waited = static_cast<double>(pc.clock.now_ns() - start) / 1e9;
    EXPECT_GT(waited, 60);
    EXPECT_LT(waited, 62);
    EXPECT_TRUE(line.sent.empty());
}

TEST_F(UartDriver, CarrierLossEndsTheDoorAtTheNextSendOrReceive) {
    for (int receive = 0; receive < 2; ++receive) {
        // The first round leaves the driver through an exception, without com_close, so the second
        // needs a fresh record before it opens the port.
        ComPort = ComPortRecord{};
        ASSERT_EQ(com_open(1200, 4, 0), 0);
        line.sent.clear();
        line.set_carrier(true);
        EXPECT_EQ(com_carrier(), 1);
        line.set_carrier(false);
        EXPECT_EQ(com_carrier(), 0);
        try {
            if (receive)
                com_get_char();
            else
                com_put_string("never sent");
            FAIL() << "the door went on";
        } catch (const ProcessExit& exit) {
            EXPECT_EQ(exit.code, -99);
        }
        EXPECT_TRUE(line.sent.empty());
        std::string screen;
        for (int row = 0; row < 25; ++row) screen += pc.machine.screen().row_bytes(row);
        EXPECT_NE(screen.find("Lost Carrier!"), std::string::npos);
    }
}

TEST_F(UartDriver, TimedReceiveTriesEighteenTimesASecond) {
    ASSERT_EQ(com_open(1200, 4, 0), 0);
    int64_t start = pc.clock.now_ns();
    EXPECT_EQ(com_get_char_timed(1), -1);
    double waited = static_cast<double>(pc.clock.now_ns() - start) / 1e9;
    // Eighteen tries on a clock tick of about 54.9 ms: more than 17 whole ticks (0.933 s) but
    // under 18 (0.990 s), as the first wait may begin partway through a tick.
    EXPECT_GT(waited, 17 * 0.0549);
    EXPECT_LT(waited, 18 * 0.0550);
    line.arrive("k");
    EXPECT_EQ(com_get_char_timed(1), 'k');
}

TEST_F(UartDriver, ModemControlAndRing) {
    ASSERT_EQ(com_open(1200, 4, 0), 0);
    com_set_rts(0);
    EXPECT_EQ(inportb(0x3FC) & 0x02, 0);
    int64_t start = pc.clock.now_ns();
    com_set_dtr(0);
    EXPECT_EQ(inportb(0x3FC) & 0x01, 0);
    EXPECT_GT(pc.clock.now_ns() - start, 8 * 54'900'000LL);  // half a second for the modem
    com_set_dtr(1);
    com_set_rts(1);
    // 0x0B is DTR (0x01), RTS (0x02) and 0x08: the third bit came through all four changes, so
    // each call alters its own bit only.
    EXPECT_EQ(inportb(0x3FC), 0x0B);
    EXPECT_EQ(line.controls.back(), (std::pair<bool, bool>{true, true}));
    EXPECT_EQ(com_ringing(), 0);
    line.set_ring(true);
    EXPECT_EQ(com_ringing(), 1);
}

// The port is never opened here. Sending returns without waiting for CTS or ending the door for
// want of a carrier.
TEST_F(UartDriver, ClosedPortSendsAndReceivesNothing) {
    com_put_char('x');
    com_put_string("y");
    EXPECT_EQ(com_get_char(), -1);
    EXPECT_EQ(com_rx_empty(), 1);
    EXPECT_TRUE(line.sent.empty());
}

}  // namespace
}  // namespace quillo_test
