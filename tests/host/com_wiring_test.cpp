// COM ports from the options: places, errors, and whole wirings on a real
// host with real sockets, reached through the machine's I/O bus.
#include "host/com_wiring.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

#include "host/signals.h"
#include "pc/hw/uart.h"
#include "support/line_test_support.h"
#include "support/test_host.h"

namespace {

using namespace quillo_test;
using namespace pc::uart;

// The tests go from option text to bytes on a line: first how a --comN value is split into wiring,
// base and IRQ, then how wirings become UARTs that answer on the machine's I/O bus. WiredMachine
// joins a simulated clock, a real host and a machine; its tests wire the ports once, act at the
// far end of a socket and read the registers. Its helpers let the host wait between two looks at a
// register, so that bytes can move.
TEST(ComPort, PlacesAndTheirErrors) {
    struct Case {
        int number;
        const char* value;
        const char* line;
        uint16_t base;
        int irq;
        const char* error;  // start of the message, or null
    };
    // A place counts only with a comma after the @: listen:[::1]:23@1000,2 gives base 1000h and
    // IRQ 2, while the @1 ending usb-Modem@1 stays in the path. Without a place, ports 1 and 3
    // take IRQ 4, ports 2 and 4 IRQ 3.
    for (const Case& c : {
             Case{1, "stdio", "stdio", 0x3F8, 4, nullptr},
             Case{2, "tcp:bbs:23", "tcp:bbs:23", 0x2F8, 3, nullptr},
             Case{3, "fd:3", "fd:3", 0x3E8, 4, nullptr},
             Case{4, "listen:2323", "listen:2323", 0x2E8, 3, nullptr},
             Case{3, "stdio@3E8,5", "stdio", 0x3E8, 5, nullptr},
             Case{4, "serial:/dev/ttyS3@2e8h,7", "serial:/dev/ttyS3", 0x2E8, 7, nullptr},
             Case{3, "listen:[::1]:23@1000,2", "listen:[::1]:23", 0x1000, 2, nullptr},
             Case{4, "serial:/dev/serial/by-id/usb-Modem@1", "serial:/dev/serial/by-id/usb-Modem@1", 0x2E8, 3,
                  nullptr},
             Case{1, "stdio@3E8,5", "", 0, 0, "--com1 stdio@3E8,5: COM1 has its fixed place (3F8h, IRQ 4)"},
             Case{2, "stdio@3E8,5", "", 0, 0, "--com2 stdio@3E8,5: COM2 has its fixed place (2F8h, IRQ 3)"},
             Case{3, "stdio@3E8,9", "", 0, 0, "--com3 stdio@3E8,9: @BASE,IRQ wants a hexadecimal base"},
             Case{3, "stdio@3E8,1", "", 0, 0, "--com3 stdio@3E8,1: @BASE,IRQ wants"},
             Case{3, "stdio@XYZ,4", "", 0, 0, "--com3 stdio@XYZ,4: @BASE,IRQ wants"},
             Case{3, "stdio@,4", "", 0, 0, "--com3 stdio@,4: @BASE,IRQ wants"},
             Case{4, "stdio@3E9,4", "", 0, 0, "--com4 stdio@3E9,4: the base must be a multiple of 8"},
             Case{4, "stdio@20,4", "", 0, 0,
                  "--com4 stdio@20,4: the base must be a multiple of 8 from 100h up"},
             Case{3, "@3E8,4", "", 0, 0, "--com3 wants a wiring"},
         }) {
        host::ComWiring port;
        std::string error;
        bool ok = host::parse_com_port(c.number, c.value, &port, &error);
        EXPECT_EQ(ok, c.error == nullptr) << c.value << ": " << error;
        if (c.error) {
            EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
            continue;
        }
        EXPECT_EQ(port.line, c.line);
        EXPECT_EQ(port.base, c.base) << c.value;
        EXPECT_EQ(port.irq, c.irq) << c.value;
    }
}

TEST(ComPort, StdioIsWiredOnlyWhenAPortSaysStdio) {
    struct Case {
        std::array<std::string, 4> com;
        bool wired;
    };
    // The word must be the whole wiring, with or without a place: stdio@3E8,5 counts, while stdiox
    // and the path /dev/stdio do not.
    for (const Case& c : {Case{{"", "", "", ""}, false}, Case{{"tcp:h:23", "", "", ""}, false},
                          Case{{"", "stdio", "", ""}, true}, Case{{"", "", "stdio@3E8,5", ""}, true},
                          Case{{"stdiox", "serial:/dev/stdio", "", ""}, false}}) {
        host::Options options;
        options.com = c.com;
        EXPECT_EQ(host::stdio_is_wired(options), c.wired) << c.com[0] << c.com[1] << c.com[2];
    }
}

// A RealHost on a simulated clock: waiting polls and services at once.
struct WiredMachine {
    // Host and machine are built from the members above them, so this order of declaration must
    // stay; destruction runs the other way round.
    pc::SimClock clock{quillo_test::kDefaultStartNs};
    host::RealHost host{clock, false};
    pc::Machine machine{clock, host, pc::DriveMap::standard()};
    // Runs also when a failed ASSERT leaves a test early, so that hang-up handlers do not stay on
    // for the next one.
    ~WiredMachine() { host::restore_hangup_handlers(); }

    uint8_t in(uint16_t port) { return machine.io().read(port); }
    void out(uint16_t port, uint8_t value) { machine.io().write(port, value); }
    // Lets the host move bytes until the UART at base has data (or time is up).
    bool wait_for_data(uint16_t base) {
        // Waiting on the simulated clock takes no real time, so after the first 101 rounds real
        // sleeps give the peer a chance: 899 rounds of 10 ms, about 9 seconds before it gives up.
        for (int round = 0; round < 1000; ++round) {
            if (machine.io().read(static_cast<uint16_t>(base + kLsr)) & kLsrDataReady) return true;
            machine.host().wait(clock.now_ns());
            if (round > 100) usleep(10'000);
        }
        return false;
    }
    std::string read_uart(uint16_t base, size_t count) {
        std::string text;
        while (text.size() < count && wait_for_data(base))
            text += static_cast<char>(in(static_cast<uint16_t>(base + kData)));
        return text;
    }
};

TEST(ComWiring, PortsAppearOnTheBusAndCarryTheCallersBytes) {
    TestListener bbs;
    FdPair inherited = socket_pair();
    WiredMachine pc;
    host::Options options;
    options.com[0] = "tcp:127.0.0.1:" + std::to_string(bbs.port);
    // release hands over the descriptor number without closing it, so the pair no longer closes it
    // when the test ends.
    options.com[2] = "fd:" + std::to_string(inherited.first.release()) + "@3E8,5";
    std::string error;
    ASSERT_TRUE(host::wire_com_ports(pc.machine, pc.host, options, &error)) << error;
    // The kernel completes a connection to a listening socket before anyone accepts it, so the
    // wiring can finish first and the accept come after.
    UniqueFd com1_peer(::accept4(bbs.socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(com1_peer);

    EXPECT_EQ(pc.in(0x3F8 + kLsr), kLsrThrEmpty | kLsrTransmitterEmpty);
    EXPECT_EQ(pc.in(0x3E8 + kLsr), kLsrThrEmpty | kLsrTransmitterEmpty);
    for (int absent : {0x2F8, 0x2E8}) EXPECT_EQ(pc.in(static_cast<uint16_t>(absent + kLsr)), 0xFF) << absent;
    EXPECT_EQ(pc.in(0x3F8 + kMsr) & 0xF0, kMsrDcd | kMsrDsr | kMsrCts);

    // COM3 on IRQ 5 interrupts when the caller types.
    pc.out(0x3E8 + kMcr, 0x0B);
    pc.out(0x3E8 + kIer, kIerReceived);
    write_all(inherited.second.get(), "ping");
    ASSERT_TRUE(pc.wait_for_data(0x3E8));
    EXPECT_TRUE(pc.in(pc::Pic::kCommandPort) & (1u << 5)) << "IRQ 5 requested";
    EXPECT_EQ(pc.read_uart(0x3E8, 4), "ping");

    write_all(com1_peer.get(), "from the BBS");
    EXPECT_EQ(pc.read_uart(0x3F8, 12), "from the BBS");
    for (char c : std::string("to the BBS")) pc.out(0x3F8 + kData, static_cast<uint8_t>(c));
    pc.machine.host().wait(pc.clock.now_ns());  // the machine sleeps: output is flushed first
    EXPECT_EQ(read_exactly(com1_peer.get(), 10), "to the BBS");
}

TEST(ComWiring, HangUpSignalDropsCarrierOnEveryPort) {
    FdPair first = socket_pair();
    FdPair second = socket_pair();
    WiredMachine pc;
    host::Options options;
    options.com[0] = "fd:" + std::to_string(first.first.release());
    options.com[1] = "fd:" + std::to_string(second.first.release());
    std::string error;
    host::install_hangup_handlers();  // as the program does at start
    ASSERT_TRUE(host::wire_com_ports(pc.machine, pc.host, options, &error)) << error;
    // 0Bh sets DTR, RTS and OUT2; on a PC the UART's interrupt reaches the controller only with
    // OUT2 on.
    pc.out(0x3F8 + kMcr, 0x0B);
    pc.out(0x3F8 + kIer, kIerModemStatus);
    EXPECT_EQ(pc.in(0x3F8 + kMsr) & kMsrDcd, kMsrDcd);

    // Without the handlers this signal would end the test program itself. The wait after it gives
    // the host its chance to act on the hang-up.
    raise(SIGHUP);  // the BBS: the caller has gone
    pc.machine.host().wait(pc.clock.now_ns());
    // Reading the modem status register clears its change bits and the interrupt's cause, so the
    // controller is asked first.
    EXPECT_TRUE(pc.in(pc::Pic::kCommandPort) & (1u << 4)) << "modem status interrupt on COM1";
    // Two bits are compared at once: carrier must be off and its change bit on. COM2 has to show
    // it too, though the test enabled no interrupt there.
    for (int base : {0x3F8, 0x2F8})
        EXPECT_EQ(pc.in(static_cast<uint16_t>(base + kMsr)) & (kMsrDcd | kMsrDeltaDcd), kMsrDeltaDcd) << base;
}

TEST(ComWiring, ListenWaitsForTheCallerBeforeTheDoorStarts) {
    uint16_t port = TestListener(false).port;  // a free port, released again
    std::atomic<bool> stop{false};
    UniqueFd caller;
    // wire_com_ports waits until someone connects, so the call has to come from a second thread.
    // The port may not be listening yet, hence a new socket and another try every 5 ms.
    std::thread dialer([&] {
        while (!stop) {
            UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                caller = std::move(socket);
                return;
            }
            usleep(5'000);
        }
    });
    WiredMachine pc;
    host::Options options;
    options.com[1] = "listen:" + std::to_string(port);
    std::string error;
    testing::internal::CaptureStderr();
    bool wired = host::wire_com_ports(pc.machine, pc.host, options, &error);
    std::string said = testing::internal::GetCapturedStderr();
    // Lets the dialer give up if the wiring failed and no connection came. The join must come
    // before the first ASSERT: leaving the test with the thread unjoined would end the program,
    // and caller may be read only once the thread is done.
    stop = true;
    dialer.join();
    ASSERT_TRUE(wired) << error;
    EXPECT_EQ(said, "quillo: waiting for a caller on 127.0.0.1:" + std::to_string(port) + "\n");
    ASSERT_TRUE(caller);
    write_all(caller.get(), "hello");
    EXPECT_EQ(pc.read_uart(0x2F8, 5), "hello");
}

TEST(ComWiring, ErrorsNameThePortAndTheWiring) {
    TestListener refusing(false);
    FdPair spare = socket_pair();
    std::string refused = "tcp:127.0.0.1:" + std::to_string(refusing.port);
    struct Case {
        std::array<std::string, 4> com;
        std::string telnet;
        std::string error;
    };
    // In the overlap case COM1 at its fixed 3F8h and COM3 placed at 3F8h both claim the eight
    // ports 3F8h to 3FFh.
    for (const Case& c : {
             Case{{"", refused, "", ""}, "auto", "--com2 " + refused + ": connection refused"},
             Case{{"serial:/nonexistent", "", "", ""},
                  "auto",
                  "--com1 serial:/nonexistent: no such file or directory"},
             Case{{"stdio", "", "stdio@3E0,5", ""},
                  "auto",
                  "standard input and output can be wired to one COM port"},
             Case{{"fd:" + std::to_string(spare.first.get()), "", "tcp:h:1@3F8,5", ""},
                  "auto",
                  "--com3 tcp:h:1@3F8,5: its ports overlap COM1's"},
             Case{{"fd:3", "", "", ""}, "maybe", "--telnet wants on, off or auto"},
         }) {
        // A new machine for each case keeps ports wired before an error out of the next one.
        WiredMachine pc;
        host::Options options;
        options.com = c.com;
        options.telnet = c.telnet;
        std::string error;
        EXPECT_FALSE(host::wire_com_ports(pc.machine, pc.host, options, &error));
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
}

}  // namespace
