// The UART as a driver sees it through the I/O ports, wired to a scripted line.
#include "pc/hw/uart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pc/program/dos.h"
#include "support/scripted_line.h"
#include "support/test_host.h"

namespace {

using namespace pc::uart;
using quillo_test::ScriptedLine;
using quillo_test::TestMachine;

// The first of the UART's ports; a register's port is this base plus its number.
constexpr uint16_t kCom1 = 0x3F8;
constexpr int kIrq = 4;

// One step of an I/O trace: write a register, or read one and expect a value.
struct Io {
    char op;  // 'w' or 'r'
    uint16_t reg;
    uint8_t value;
};

class UartTest : public ::testing::Test {
protected:
    // Goes through the machine's port bus, as a program's access would. The cast is needed because
    // adding two uint16_t values gives an int.
    uint8_t in(uint16_t reg) { return tm.machine.io().read(static_cast<uint16_t>(kCom1 + reg)); }
    void out(uint16_t reg, uint8_t value) {
        tm.machine.io().write(static_cast<uint16_t>(kCom1 + reg), value);
    }
    // Looks at the interrupt controller's request bits, where IRQ 4 is bit 4 (0x10). This shows
    // what reached the controller, while uart.irq_raised() shows what the UART is asking for.
    bool irq_requested() { return (tm.machine.io().read(pc::Pic::kCommandPort) & (1u << kIrq)) != 0; }
    // Drops the upper bits, which show whether the FIFOs are on. This is a real read of IIR, so it
    // acknowledges a transmit-empty interrupt; calling it twice can give two answers.
    uint8_t iir_source() { return in(kIir)&0x0F; }

    // Plays the steps in order and checks every read. A wrong value does not stop the script, so
    // one failure may cause others after it; the step index shows which came first.
    void run(const std::vector<Io>& script) {
        for (size_t i = 0; i < script.size(); ++i) {
            const Io& step = script[i];
            if (step.op == 'w') {
                out(step.reg, step.value);
            } else {
                uint8_t got = in(step.reg);
                EXPECT_EQ(got, step.value) << "step " << i << ": read of register " << step.reg;
            }
        }
    }

    // The order matters: attach_uart uses both the machine and the line, so the reference comes
    // last. The line is declared before the machine and is therefore destroyed after it.
    ScriptedLine line;
    TestMachine tm;
    pc::Uart& uart = pc::attach_uart(tm.machine, kCom1, kIrq, line);
};

TEST_F(UartTest, DivisorLatchSitsBehindDlabAndReachesTheLineWhenDlabDrops) {
    line.arrive("A");
    // With DLAB on, the data and IER addresses lead to the two halves of the divisor. The 0x00
    // written to IER there must not disturb the real IER, which reads 0x05 again once DLAB is off.
    run({
        {'w', kIer, 0x05},
        {'w', kLcr, 0x83},  // DLAB on
        {'w', kData, 0x30},
        {'w', kIer, 0x00},
        {'r', kData, 0x30},
        {'r', kIer, 0x00},
        {'r', kLsr, 0x61},  // the received byte is still waiting behind the latch
    });
    EXPECT_TRUE(line.formats.empty()) << "a half-written divisor must not reach the line";
    run({
        {'w', kLcr, 0x03},  // DLAB off
        {'r', kIer, 0x05},
        {'r', kData, 'A'},
        {'w', kData, 'B'},
    });
    EXPECT_EQ(line.sent_text(), "B");
    ASSERT_EQ(line.formats.size(), 1u);
    // The divisor is 0x0030, or 48, and 115200 / 48 = 2400. The format byte beside it is the LCR
    // value without the DLAB bit.
    EXPECT_EQ(line.formats[0].first, 2400u);
    EXPECT_EQ(line.formats[0].second, 0x03);

    out(kLcr, 0x1A);  // 7 data bits, even parity
    out(kLcr, 0x1A);  // unchanged: nothing new for the line
    ASSERT_EQ(line.formats.size(), 2u);
    EXPECT_EQ(line.formats[1], std::make_pair(2400u, uint8_t{0x1A}));
}

TEST_F(UartTest, DivisorGivesTheRate) {
    struct Case {
        uint16_t divisor;
        unsigned baud;
    };
    // The rate is 115200 divided by the divisor, as a whole number: 0x417 is 1047, which gives
    // 110.03 and so 110.
    for (Case c : {Case{1, 115200}, Case{3, 38400}, Case{12, 9600}, Case{96, 1200}, Case{0x417, 110}}) {
        out(kLcr, 0x83);
        // The divisor goes out in two halves, low byte first: 0x417 is sent as 0x17 and then 0x04.
        // The cast keeps the low eight bits.
        out(kData, static_cast<uint8_t>(c.divisor));
        out(kIer, static_cast<uint8_t>(c.divisor >> 8));
        out(kLcr, 0x03);
        ASSERT_FALSE(line.formats.empty());
        EXPECT_EQ(line.formats.back().first, c.baud) << "divisor " << c.divisor;
    }
}

TEST_F(UartTest, FifoControlShowsInIirAndSetsTheReceiverDepth) {
    struct Case {
        uint8_t fcr;
        uint8_t iir_high;
        size_t depth;
    };
    // Bit 0 switches the FIFOs on. In 0x06 the clear bits are set without it, so the receiver is
    // still one byte deep.
    for (Case c : {Case{0xC7, 0xC0, 16}, Case{0x00, 0x00, 1}, Case{0x01, 0xC0, 16}, Case{0x06, 0x00, 1}}) {
        out(kFcr, 0x07);  // start each case from full, empty FIFOs
        line.incoming.clear();
        out(kFcr, c.fcr);
        EXPECT_EQ(in(kIir)&0xC0, c.iir_high) << "FCR " << int(c.fcr);
        line.arrive(std::string(20, 'x'));
        // The UART takes what its receiver can hold and leaves the rest in the line: 4 of 20 bytes
        // with the FIFOs on, 19 with them off.
        EXPECT_EQ(line.incoming.size(), 20 - c.depth) << "FCR " << int(c.fcr);
        // Each read makes room for a byte still in the line, which is how 20 reads succeed even
        // with a depth of one.
        for (int i = 0; i < 20; ++i) EXPECT_EQ(in(kData), 'x');
        EXPECT_EQ(in(kLsr)&kLsrDataReady, 0) << "every byte was delivered, none lost";
    }
}

TEST_F(UartTest, BelowTheTriggerLevelTheFifoReportsACharacterTimeout) {
    out(kIer, kIerReceived);
    // The top two bits of FCR choose the trigger level: 0x41 gives 4, 0x81 gives 8 and 0xC1 gives
    // 14.
    for (auto [fcr, trigger] : {std::pair{0x41, 4}, std::pair{0x81, 8}, std::pair{0xC1, 14}}) {
        // Clearing the receive FIFO removes the bytes left by the previous round, which would
        // otherwise count toward the new trigger level.
        out(kFcr, static_cast<uint8_t>(fcr | kFcrClearReceive));
        line.arrive(std::string(static_cast<size_t>(trigger - 1), 'a'));
        // 0xCC is the FIFO bits 0xC0 plus 0x0C, the character timeout. It is reported without the
        // test advancing the clock. One more byte reaches the trigger level and turns it into
        // 0xC4, received data.
        EXPECT_EQ(in(kIir), 0xCC) << "trigger " << trigger;
        line.arrive("b");
        EXPECT_EQ(in(kIir), 0xC4) << "trigger " << trigger;
    }
}

TEST_F(UartTest, ReceivedDataRaisesTheIrqOnlyWithIerBit0AndOut2) {
    struct Case {
        uint8_t ier;
        uint8_t mcr;
        bool raised;
    };
    // Two conditions must hold together: IER bit 0 asks for received-data interrupts, and OUT2
    // (MCR bit 3, 0x08) connects the UART to the IRQ line. The third case lacks the first and the
    // fourth lacks the second.
    for (Case c :
         {Case{0x01, 0x08, true}, Case{0x01, 0x0B, true}, Case{0x0C, 0x0B, false}, Case{0x01, 0x03, false}}) {
        SCOPED_TRACE("IER " + std::to_string(c.ier) + " MCR " + std::to_string(c.mcr));
        // Interrupts are switched off before MCR changes, so that nothing from the previous case
        // raises a request during the setup.
        out(kIer, 0);
        out(kMcr, c.mcr);
        out(kIer, c.ier);
        in(kMsr);  // no modem deltas in the way
        EXPECT_FALSE(irq_requested());
        line.arrive("z");
        EXPECT_EQ(irq_requested(), c.raised);
        EXPECT_EQ(uart.irq_raised(), c.raised);
        while (in(kLsr)&kLsrDataReady) in(kData);
        EXPECT_FALSE(irq_requested()) << "reading the data lowers the request";
        line.incoming.clear();
    }
}

// A receive handler in the style of a door's driver, installed on IRQ 4.
std::string g_isr_received;
// Bit 0 of IIR is clear while an interrupt is pending, so the outer loop runs until the UART has
// nothing more to report and the inner one empties the receiver. The end of interrupt comes last;
// without it the controller would keep IRQ 4 in service and hold back further ones.
void com1_isr(REGS&) {
    while ((inportb(kCom1 + kIir) & 0x01) == 0)
        while (inportb(kCom1 + kLsr) & kLsrDataReady)
            g_isr_received += static_cast<char>(inportb(kCom1 + kData));
    outportb(pc::Pic::kCommandPort, pc::Pic::kEndOfInterrupt);
}

TEST_F(UartTest, InterruptHandlerIsCalledThroughThePicAndDrainsTheFifo) {
    // The handler is a plain function and collects into a global, which must be emptied in case
    // the test is repeated in the same process.
    g_isr_received.clear();
    setvect(pc::Pic::kVectorBase + kIrq, com1_isr);
    // Clears the mask bit for IRQ 4 and leaves the other bits as they were. The vector is already
    // set by then, so an interrupt always finds the handler.
    outportb(pc::Pic::kMaskPort, static_cast<uint8_t>(inportb(pc::Pic::kMaskPort) & ~(1u << kIrq)));
    outportb(kCom1 + kFcr, 0xC7);
    outportb(kCom1 + kMcr, 0x0B);
    outportb(kCom1 + kIer, kIerReceived);

    line.arrive("hello, sysop: twenty-five");
    inportb(kCom1 + kScr);  // any machine call is a boundary where the interrupt is taken
    // The text is 25 bytes and the FIFO holds 16, so the handler must also have picked up the
    // bytes that moved in while it was reading.
    EXPECT_EQ(g_isr_received, "hello, sysop: twenty-five");
    EXPECT_FALSE(irq_requested());
    EXPECT_EQ(tm.machine.pic().in_service(), 0) << "the handler's end of interrupt was seen";
}

TEST_F(UartTest, ModemStatusDeltasAreSetByChangesAndClearedByReading) {
    out(kMcr, 0x0B);
    out(kIer, kIerModemStatus);
    EXPECT_EQ(in(kMsr), 0xB0);  // DCD, DSR, CTS up; no deltas yet
    EXPECT_FALSE(irq_requested());

    struct Change {
        const char* what;
        pc::ModemLines lines;
        uint8_t msr;
    };
    // The changes are applied one after another, so each expected value depends on the state
    // before it as well as on the new lines.
    pc::ModemLines up;
    up.dcd = up.cts = up.dsr = true;
    pc::ModemLines ringing = up;
    ringing.ri = true;
    pc::ModemLines no_cts = up;
    no_cts.cts = false;
    pc::ModemLines gone;
    // The upper half of MSR is the level of the lines, the lower half what changed since the last
    // read. When the ring ends, 0xB0 gains bit 2 and reads 0xB4. In the last case CTS was already
    // down, so the deltas are those of DCD (0x08) and DSR (0x02): 0x0A.
    for (const Change& change :
         {Change{"ring starts (no delta on the leading edge)", ringing, 0xF0}, Change{"ring ends", up, 0xB4},
          Change{"cts drops", no_cts, 0xA1}, Change{"carrier and the rest drop", gone, 0x0A}}) {
        line.set_lines(change.lines);
        bool delta = (change.msr & 0x0F) != 0;
        EXPECT_EQ(irq_requested(), delta) << change.what;
        // IIR has to be read before MSR, because reading MSR clears the deltas and with them the
        // interrupt.
        EXPECT_EQ(in(kIir), delta ? kIirModemStatus : kIirNone) << change.what;
        EXPECT_EQ(in(kMsr), change.msr) << change.what;
        EXPECT_EQ(in(kMsr), change.msr & 0xF0) << change.what << ": deltas cleared by the read";
        EXPECT_FALSE(irq_requested()) << change.what;
    }
}

TEST_F(UartTest, LineThatCannotTakeMoreHoldsTheByteInThr) {
    out(kMcr, 0x0B);
    out(kIer, kIerTransmitEmpty);
    EXPECT_EQ(in(kIir), kIirTransmitEmpty) << "enabling the interrupt with THR empty asks for one";
    EXPECT_EQ(in(kIir), kIirNone) << "reading IIR acknowledged it";

    // Room for two bytes is set directly on the line. The first byte passes straight through, so
    // THR is empty again at once and a new transmit-empty interrupt is due.
    line.room = 2;
    out(kData, 'a');
    EXPECT_EQ(in(kLsr), 0x60);
    EXPECT_EQ(in(kIir), kIirTransmitEmpty);
    out(kData, 'b');  // the line is full after this one
    EXPECT_EQ(in(kLsr), 0x60);
    // A line with no room left is shown to the program as CTS down.
    EXPECT_EQ(in(kMsr)&kMsrCts, 0);
    // Acknowledges the interrupt left by 'b'. Otherwise the checks after 'c' could not tell it
    // from a new one.
    in(kIir);
    out(kData, 'c');
    EXPECT_EQ(in(kLsr), 0x00) << "THR holds the byte: neither THRE nor TEMT";
    EXPECT_EQ(in(kIir), kIirNone);
    EXPECT_FALSE(irq_requested());
    EXPECT_EQ(line.sent_text(), "ab");

    // Making room through set_room lets the held byte go without the program touching a port.
    line.set_room(ScriptedLine::kUnlimited);
    EXPECT_EQ(line.sent_text(), "abc");
    EXPECT_TRUE(irq_requested()) << "THR emptied: transmit-empty interrupt";
    EXPECT_EQ(in(kLsr), 0x60);
    EXPECT_EQ(in(kIir), kIirTransmitEmpty);
}

TEST_F(UartTest, WithFifosOnSixteenBytesWaitForTheLineInOrder) {
    out(kFcr, 0x07);
    line.set_room(0);
    // Twenty bytes: sixteen that fit the transmit FIFO, then "lost", which does not.
    std::string text = "0123456789ABCDEFlost";
    for (char c : text) out(kData, static_cast<uint8_t>(c));
    EXPECT_TRUE(line.sent.empty());
    line.set_room(ScriptedLine::kUnlimited);
    EXPECT_EQ(line.sent_text(), "0123456789ABCDEF")
        << "the transmit FIFO holds 16; more is lost, as on a 16550";
}

TEST_F(UartTest, InterruptSourcesAreReportedByPriority) {
    out(kMcr, kMcrLoop | kMcrOut2);  // loopback: DTR and RTS off, so DSR and CTS drop
    // Enables all four sources at once, so the order in which IIR names them is their priority:
    // line status, received data, transmit empty, modem status. Each is removed in its own way
    // before the next shows.
    out(kIer, 0x0F);
    out(kData, 'x');
    out(kData, 'y');  // the one-byte receiver is full: overrun
    EXPECT_EQ(iir_source(), kIirLineStatus);
    EXPECT_FALSE(irq_requested()) << "in loopback the OUT2 pin is held off";
    // Reading LSR clears the overrun and so ends the line-status interrupt. The byte 'x' is still
    // there to be read; 'y' is the one that was dropped.
    EXPECT_EQ(in(kLsr), kLsrDataReady | kLsrOverrun | kLsrThrEmpty | kLsrTransmitterEmpty);
    EXPECT_EQ(iir_source(), kIirReceived);
    EXPECT_EQ(in(kData), 'x');
    EXPECT_EQ(iir_source(), kIirTransmitEmpty);  // this read also acknowledges it
    EXPECT_EQ(iir_source(), kIirModemStatus);
    // Reading the deltas removes the last source, so the next look at IIR finds none.
    EXPECT_EQ(in(kMsr)&0x0F, kMsrDeltaCts | kMsrDeltaDsr);
    EXPECT_EQ(iir_source(), kIirNone);
}

TEST_F(UartTest, LoopbackReturnsThrAndTheControlLinesWithoutTouchingTheLine) {
    // Loopback with all four outputs on. Each is fed back to a modem input: RTS to CTS, DTR to
    // DSR, OUT1 to RI and OUT2 to DCD.
    out(kMcr, 0x1F);
    line.arrive("from the caller");  // waits in the line while the UART talks to itself
    EXPECT_EQ(in(kMsr)&0xF0, kMsrCts | kMsrDsr | kMsrRi | kMsrDcd);
    out(kMcr, 0x10);
    // With the outputs off again the levels are zero and only the changes remain. The read of MSR
    // just before had cleared the earlier deltas, so these come from this one step.
    EXPECT_EQ(in(kMsr), kMsrDeltaCts | kMsrDeltaDsr | kMsrTrailingRi | kMsrDeltaDcd);
    out(kData, 0x55);
    EXPECT_EQ(in(kLsr)&kLsrDataReady, kLsrDataReady);
    EXPECT_EQ(in(kData), 0x55);
    EXPECT_TRUE(line.sent.empty());
    EXPECT_TRUE(line.controls.empty()) << "a loopback self-test must not drop DTR on the caller";

    out(kMcr, 0x0B);
    EXPECT_EQ(in(kData), 'f') << "out of loopback the line's bytes come in again";
}

TEST_F(UartTest, DtrAndRtsReachTheLineWhenTheyChange) {
    struct Case {
        uint8_t mcr;
        std::vector<std::pair<bool, bool>> controls;
    };
    // The list of reported controls is not cleared between cases, so each expectation repeats what
    // came before. A pair is DTR, then RTS. The first two cases report nothing: both signals were
    // already on, and dropping OUT2 does not concern the line.
    for (const Case& c : {Case{0x0B, {}}, Case{0x03, {}}, Case{0x08, {{false, false}}},
                          Case{0x09, {{false, false}, {true, false}}}}) {
        out(kMcr, c.mcr);
        EXPECT_EQ(line.controls, c.controls) << "MCR " << int(c.mcr);
    }
}

TEST_F(UartTest, SpinningOnStatusWithNothingToDoSleepsTheMachine) {
    struct Case {
        const char* what;
        uint16_t reg;
        bool data;
        bool line_full;
        bool sleeps;
    };
    for (const Case& c :
         {Case{"LSR, no data", kLsr, false, false, true}, Case{"LSR, data", kLsr, true, false, false},
          Case{"MSR, CTS clear", kMsr, false, true, true}, Case{"MSR, CTS up", kMsr, false, false, false},
          Case{"IIR", kIir, false, false, false}}) {
        line.incoming.clear();
        while (in(kLsr)&kLsrDataReady) in(kData);
        if (c.data) line.arrive("d");
        line.set_room(c.line_full ? 0 : ScriptedLine::kUnlimited);
        int64_t before = tm.clock.now_ns();
        // The program's reads, each a machine call: the sleep comes at a
        // boundary, between two of them.
        for (int i = 0; i < 100; ++i) inportb(static_cast<uint16_t>(kCom1 + c.reg));
        EXPECT_EQ(tm.clock.now_ns() > before, c.sleeps) << c.what;
    }
}

// Marks the UART's register accesses, sitting in front of it on the bus.
class AccessWatch final : public pc::PortDevice {
public:
    AccessWatch(pc::Machine& machine, pc::Uart& uart) : m_uart(uart) { machine.io().attach(kCom1, 8, this); }
    uint8_t read_port(uint16_t port) override {
        inside = true;
        const uint8_t value = m_uart.read_port(port);
        inside = false;
        return value;
    }
    void write_port(uint16_t port, uint8_t value) override {
        inside = true;
        m_uart.write_port(port, value);
        inside = false;
    }
    bool inside = false;

private:
    pc::Uart& m_uart;
};

// A host that services the line whenever the machine sleeps, as the real one
// does, and notes whether that came while the UART was in an access.
class ServicingHost final : public quillo_test::QuietHost {
public:
    using QuietHost::QuietHost;
    void wait(int64_t deadline_ns) override {
        ++waits;
        if (watch && watch->inside) ++waits_inside_an_access;
        if (service) service();
        QuietHost::wait(deadline_ns);
    }
    AccessWatch* watch = nullptr;
    std::function<void()> service;
    int waits = 0;
    int waits_inside_an_access = 0;
};

// A program spinning on a status register sleeps at the next machine call,
// not inside the read that found it idle: what the host does meanwhile (the
// line announcing what it got, which the UART takes at once) never enters
// the UART while it is answering a register.
TEST(UartReentry, AReadThatWouldSleepReturnsFirstAndTheHostComesAtTheNextBoundary) {
    struct Case {
        const char* what;
        uint16_t reg;
        bool line_full;  // CTS clear: the MSR wait of a sender
    };
    for (const Case& c : {Case{"LSR with no data", kLsr, false}, Case{"MSR with CTS clear", kMsr, true}}) {
        ScriptedLine line;
        pc::SimClock clock(quillo_test::kDefaultStartNs);
        ServicingHost host(clock);
        pc::Machine machine(clock, host, pc::DriveMap::standard());
        pc::CurrentMachine current(machine);
        AccessWatch watch(machine, pc::attach_uart(machine, kCom1, kIrq, line));
        host.watch = &watch;
        host.service = [&line] { line.serviced(); };
        outportb(kCom1 + kMcr, 0x0B);
        line.set_room(c.line_full ? 0 : ScriptedLine::kUnlimited);
        for (int i = 0; i < 200; ++i) inportb(static_cast<uint16_t>(kCom1 + c.reg));
        EXPECT_GT(host.waits, 0) << c.what << ": the program slept";
        EXPECT_EQ(host.waits_inside_an_access, 0) << c.what;
    }
}

// What a caller typed before the program opened the port waits in the line
// and survives a driver's open: the presence test's reads of RBR, LSR and
// LCR, then the FIFOs switched on, with the host servicing the line between.
TEST_F(UartTest, BytesTypedBeforeTheDriverOpensThePortAreAllDelivered) {
    const std::string ahead = "typed ahead, 24 bytes ok";
    line.arrive(ahead);  // announced, as the host's line does before the door has started
    // All 24 bytes are still in the line. Taking them now would risk losing some to the driver's
    // presence test.
    EXPECT_EQ(line.incoming.size(), ahead.size()) << "nothing taken before the port is set up";
    run({
        {'r', kData, 0x00},  // the presence test: RBR, LSR, LCR, none of them FFh
        {'r', kLsr, kLsrDataReady | kLsrThrEmpty | kLsrTransmitterEmpty},
        {'r', kLcr, 0x03},
        {'w', kFcr, 0xC1},  // FIFO on, trigger at 14, not cleared
        {'r', kLsr, kLsrDataReady | kLsrThrEmpty | kLsrTransmitterEmpty},
        {'w', kMcr, 0x0B},
        {'w', kIer, kIerReceived},
    });
    // The text is longer than the FIFO, so the loop also depends on each read letting further
    // bytes in from the line.
    std::string received;
    while (in(kLsr)&kLsrDataReady) received += static_cast<char>(in(kData));
    EXPECT_EQ(received, ahead);
}

TEST(UartBus, PortsWithoutAUartReadFloating) {
    ScriptedLine line;
    TestMachine tm;
    pc::attach_uart(tm.machine, kCom1, kIrq, line);
    for (uint16_t reg = 0; reg < kRegisterCount; ++reg) {
        // An address where no device answers reads as FFh, which is how a driver tells that no
        // UART is there. The last check is the counterpart: LSR of an attached UART must differ
        // from FFh.
        EXPECT_EQ(tm.machine.io().read(static_cast<uint16_t>(0x2F8 + reg)), 0xFF) << reg;
        tm.machine.io().write(static_cast<uint16_t>(0x2F8 + reg), 0x00);  // ignored
    }
    EXPECT_NE(tm.machine.io().read(kCom1 + kLsr), 0xFF);
}

// Gives an empty string if the file cannot be opened, so a missing trace fails the searches below
// and not this function.
std::string read_all(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(UartTrace, EnvironmentTurnsOnARegisterTraceInItsOwnFile) {
    quillo_test::ScratchDirectory scratch;
    std::string path = scratch.path() + "/uart.trace";
    // Set before the machine and the UART are built, so that they find the topic and the file name
    // from the start. The topic is one name in a comma-separated list.
    setenv("QUILLO_TRACE", "keys,uart", 1);
    setenv("QUILLO_TRACE_FILE", path.c_str(), 1);
    {
        ScriptedLine line;
        TestMachine tm;
        pc::attach_uart(tm.machine, kCom1, kIrq, line);
        auto& io = tm.machine.io();
        io.write(kCom1 + kLcr, 0x83);
        io.write(kCom1 + kData, 0x0C);
        io.write(kCom1 + kIer, 0x00);
        io.write(kCom1 + kLcr, 0x03);
        io.write(kCom1 + kMcr, 0x0B);
        io.write(kCom1 + kIer, 0x01);
        // Forty equal reads must not fill the trace: the first is written out and the other 39
        // become one summary line.
        for (int i = 0; i < 40; ++i) io.read(kCom1 + kLsr);
        line.arrive("Q");
        io.read(kCom1 + kData);
        // Flushes every open C output stream, so the trace is on disk before it is read back.
        std::fflush(nullptr);
    }
    // The environment belongs to the whole process; left set, it would turn tracing on for later
    // tests.
    unsetenv("QUILLO_TRACE");
    unsetenv("QUILLO_TRACE_FILE");
    std::string trace = read_all(path);
    // The same address is logged under the name it has at that moment: DLM while DLAB is on, IER
    // afterwards. Byte 51 is the 'Q' that arrived, and reading it lowers the IRQ again.
    for (const char* expected :
         {"uart 3F8 w LCR 83\n", "uart 3F8 w DLL 0C\n", "uart 3F8 w DLM 00\n", "uart 3F8 w IER 01\n",
          "uart 3F8 r LSR 60\n  (uart 3F8 r LSR 60: 39 more times)\n", "uart 3F8 IRQ4 raised (IIR 04)\n",
          "uart 3F8 r RBR 51\n", "uart 3F8 IRQ4 lowered (IIR 01)\n"})
        EXPECT_NE(trace.find(expected), std::string::npos) << expected << "\nin:\n" << trace;
}

TEST(UartTrace, OffWhenTheTopicIsNotNamed) {
    setenv("QUILLO_TRACE", "keys", 1);
    EXPECT_EQ(pc::trace_stream("uart"), nullptr);
    unsetenv("QUILLO_TRACE");
    // The variable is looked at again on this call: the answer must also be null once it is gone.
    EXPECT_EQ(pc::trace_stream("uart"), nullptr);
}

// A line that counts how often the UART asks it anything.
class CountingLine final : public pc::Line {
public:
    size_t receive(uint8_t* buffer, size_t capacity) override {
        ++asked;
        size_t count = 0;
        while (count < capacity && count < incoming.size()) buffer[count] = incoming[count], ++count;
        incoming.erase(0, count);
        return count;
    }
    bool has_input() const override { return ++asked, !incoming.empty(); }
    size_t send(uint8_t byte) override {
        sent.push_back(static_cast<char>(byte));
        return 1000;
    }
    pc::ModemLines modem() const override { return ++asked, pc::ModemLines{true, true, true, false}; }
    void set_control(bool, bool) override {}
    void set_format(unsigned, uint8_t) override {}
    void arrive(const std::string& bytes) {
        incoming += bytes;
        announce();
    }
    mutable int asked = 0;
    std::string incoming;
    std::string sent;
};

TEST(UartState, StatusReadsAnswerFromTheUartWithoutAskingTheLine) {
    struct Case {
        const char* what;
        uint16_t reg;
        bool sending;  // a byte written before each read, as a sender does
        int asked;     // calls into the line for 50 reads
    };
    for (const Case& c : {Case{"LSR, idle", kLsr, false, 0}, Case{"MSR, idle", kMsr, false, 0},
                          Case{"IIR", kIir, false, 0}, Case{"MSR after each byte sent", kMsr, true, 0}}) {
        CountingLine line;
        TestMachine tm;
        pc::attach_uart(tm.machine, kCom1, kIrq, line);
        tm.machine.io().read(kCom1 + kLsr);  // a driver's first look: the line is empty
        tm.machine.io().read(kCom1 + kMsr);  // and the modem lines
        // The first look at each register may ask the line, so counting starts after it. From here
        // on, 50 reads must cost no calls at all.
        line.asked = 0;
        for (int i = 0; i < 50; ++i) {
            if (c.sending) tm.machine.io().write(kCom1 + kData, 'x');
            tm.machine.io().read(static_cast<uint16_t>(kCom1 + c.reg));
        }
        // A line that fills up says so itself (see the next test).
        EXPECT_EQ(line.asked, c.asked) << c.what;
    }
}

TEST(UartState, ALineThatFillsUpWhileTakingAByteDropsCtsAtOnce) {
    ScriptedLine line;
    TestMachine tm;
    pc::attach_uart(tm.machine, kCom1, kIrq, line);
    auto& io = tm.machine.io();
    io.write(kCom1 + kMcr, 0x0B);
    io.write(kCom1 + kIer, kIerModemStatus);
    // Set directly and not through set_room, so the UART is not told. It has to notice by itself,
    // after sending 'a', that the line is now full.
    line.room = 1;  // room for one more byte, said by nobody
    io.write(kCom1 + kData, 'a');
    EXPECT_NE(io.read(pc::Pic::kCommandPort) & (1u << kIrq), 0) << "the CTS delta asks for an interrupt";
    // DCD and DSR are up, CTS is missing and its delta is set: 0x80 + 0x20 + 0x01.
    EXPECT_EQ(io.read(kCom1 + kMsr), kMsrDcd | kMsrDsr | kMsrDeltaCts);
    io.write(kCom1 + kData, 'b');
    EXPECT_EQ(io.read(kCom1 + kLsr), 0x00) << "THR holds the byte the full line cannot take";
    EXPECT_EQ(line.sent_text(), "a");
}

TEST(UartState, BytesAnnouncedByTheLineAreInTheFifoAtOnce) {
    CountingLine line;
    TestMachine tm;
    pc::attach_uart(tm.machine, kCom1, kIrq, line);
    auto& io = tm.machine.io();
    io.write(kCom1 + kFcr, 0xC7);
    io.write(kCom1 + kMcr, 0x0B);
    io.write(kCom1 + kIer, kIerReceived);
    line.arrive("0123456789abcdefXYZ");  // more than the FIFO holds
    // Of the 19 bytes announced, 16 fit the FIFO and the last three stay in the line.
    EXPECT_EQ(line.incoming, "XYZ");
    EXPECT_NE(io.read(pc::Pic::kCommandPort) & (1u << kIrq), 0) << "the request is up before any read";
    std::string got;
    while (io.read(kCom1 + kLsr) & kLsrDataReady) got.push_back(static_cast<char>(io.read(kCom1 + kData)));
    EXPECT_EQ(got, "0123456789abcdefXYZ") << "reading made room for what the line still held";
}

TEST(UartState, ALineOutlivingItsUartAnnouncesToNobody) {
    CountingLine line;
    {
        // The machine and its UART end with this inner block while the line lives on, so the UART
        // must have detached itself from the line by then.
        TestMachine tm;
        pc::attach_uart(tm.machine, kCom1, kIrq, line);
    }
    line.arrive("after the machine");  // a dangling listener would be called here
    EXPECT_EQ(line.incoming, "after the machine");
}

// COM1 and COM3 on IRQ 4, as on ISA: one wire, the level last driven.
TEST(UartSharedIrq, OneUartDroppingItsRequestTakesTheOthersAway) {
    ScriptedLine line1, line3;
    TestMachine tm;
    pc::Uart& com1 = pc::attach_uart(tm.machine, kCom1, kIrq, line1);
    pc::Uart& com3 = pc::attach_uart(tm.machine, 0x3E8, kIrq, line3);
    auto& io = tm.machine.io();
    // Both ports get the same setup: OUT2 on and received-data interrupts enabled, so that either
    // can drive IRQ 4.
    for (uint16_t base : {kCom1, uint16_t{0x3E8}}) {
        io.write(static_cast<uint16_t>(base + kMcr), 0x0B);
        io.write(static_cast<uint16_t>(base + kIer), kIerReceived);
    }
    // Reads the request bit from the controller, which has one bit for both UARTs; irq_raised()
    // tells the two apart.
    auto requested = [&] { return (io.read(pc::Pic::kCommandPort) & (1u << kIrq)) != 0; };
    line1.arrive("1");
    line3.arrive("3");
    EXPECT_TRUE(com1.irq_raised() && com3.irq_raised());
    EXPECT_TRUE(requested());
    io.read(kCom1 + kData);  // COM1 is served and lowers its request...
    EXPECT_TRUE(com3.irq_raised()) << "COM3 still has its byte";
    EXPECT_FALSE(requested()) << "...and with it the line COM3 was holding up";
    line3.arrive("3");  // COM3's state changes, but its level was already up
    EXPECT_FALSE(requested()) << "the lost interrupt stays lost";
}

}  // namespace
