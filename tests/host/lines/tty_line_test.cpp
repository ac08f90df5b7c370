// Lines over terminals: a pseudo-terminal standing for a serial device, and
// for standard input and output as a BBS bridges them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/lines/open_line.h"
#include "host/lines/tty_port.h"
#include "support/line_test_support.h"

// Keeps a line alive for the rest of a child process, reachable (so the
// leak checker at exit() sees no leak), so that leaving without unwinding
// is what restores the terminal.
host::StreamLine* g_line_kept_by_dying_child = nullptr;

namespace {

using namespace quillo_test;
using host::TelnetMode;

termios mode_of(int fd) {
    termios mode{};
    EXPECT_EQ(tcgetattr(fd, &mode), 0);
    return mode;
}

// Compares the four flag words and the output speed. The control characters in c_cc are not
// compared.
void expect_same_mode(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
}

// What raw means here: no echo, no line assembly, no signal keys, no CR or LF translation, no
// XON/XOFF on output and no output processing. The size is masked with CSIZE before the comparison
// because CS8 is a value in a field of several bits, not a flag.
void expect_raw(const termios& mode) {
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(mode.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
    EXPECT_EQ(mode.c_oflag & OPOST, 0u);
    EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST(SerialLine, PtyAsDeviceIsRawAndFollowsTheProgramsFormat) {
    Pty pty = open_pty();
    // A second descriptor on the same terminal, open for the whole test, so the mode can be read
    // while the line runs and after it has closed. O_NOCTTY keeps the terminal from becoming the
    // test's controlling one.
    UniqueFd watch(::open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(watch);
    termios found = mode_of(watch.get());
    {
        std::string error;
        auto line = host::open_serial_line(pty.slave_path, &error);
        ASSERT_TRUE(line) << error;
        expect_raw(mode_of(watch.get()));
        termios raw = mode_of(watch.get());
        EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&found)) << "the rate stays as found";
        pc::ModemLines lines = line->modem();
        EXPECT_TRUE(lines.dcd && lines.cts) << "a pty has no modem wires: connected means DCD and CTS";

        // A pty keeps the rate and stop bits (its driver forces 8 bits, no parity).
        struct Case {
            unsigned baud;
            uint8_t lcr;
            speed_t speed;
            tcflag_t stop;
        };
        // Bit 2 of the line control byte asks for the longer stop, so 07h sets CSTOPB and 03h
        // clears it again. 14400 has no speed constant here and becomes 19200.
        for (auto [baud, lcr, speed, stop] :
             {Case{2400, 0x03, B2400, 0}, Case{300, 0x07, B300, CSTOPB}, Case{14400, 0x03, B19200, 0}}) {
            line->set_format(baud, lcr);
            termios now = mode_of(watch.get());
            EXPECT_EQ(cfgetospeed(&now), speed) << baud;
            EXPECT_EQ(cfgetispeed(&now), speed) << baud;
            EXPECT_EQ(now.c_cflag & CSTOPB, stop) << baud;
        }
        line->set_format(57600, 0x03);
        line->set_control(false, true);  // no wires on a pty: accepted, nothing happens

        // (A LF after a CR: a bare one is Enter on a raw line, and reaches the door as CR.)
        std::string typed("a\rb\r\n\x03\x11\x13\x7f\xff", 10);
        write_all(pty.master.get(), typed);
        // In a terminal's usual mode several of these bytes would never arrive as typed: 03h
        // interrupts, 11h and 13h start and stop output, 7Fh erases and CR turns into LF.
        EXPECT_EQ(receive_exactly(*line, typed.size()), typed)
            << "no translation, no signals, no flow control";
        send_text(*line, "x\ny\r\n");
        line->flush();
        // With output processing on, the bare LF would have gained a CR and there would be six
        // bytes, not five.
        EXPECT_EQ(read_exactly(pty.master.get(), 5), "x\ny\r\n");
    }
    // The line went out of scope with the block above, and closing it must put back the mode found
    // before it was opened.
    expect_same_mode(mode_of(watch.get()), found);
}

TEST(SerialLine, ClosingTheOtherEndDropsCarrier) {
    Pty pty = open_pty();
    std::string error;
    auto line = host::open_serial_line(pty.slave_path, &error);
    ASSERT_TRUE(line) << error;
    write_all(pty.master.get(), "last words");
    EXPECT_EQ(receive_exactly(*line, 10), "last words");
    // Closing the master hangs up the terminal. The text was read first, so the wait below is
    // about the hangup alone.
    pty.master.reset();
    EXPECT_TRUE(service_until(*line, [&] { return !line->modem().dcd; }));
}

TEST(SerialLine, LineControlByteBecomesTheCharacterFormat) {
    struct Case {
        uint8_t lcr;
        tcflag_t set;  // among CSIZE, CSTOPB, PARENB, PARODD, CMSPAR
    };
    // The low two bits give 5 to 8 data bits, bit 2 the stop bits, bit 3 turns parity on, bit 4
    // makes it even and bit 5 makes it fixed. So 1Ah, binary 00011010, is 7 bits with even parity:
    // CS7 and PARENB without PARODD. In 43h the extra bit 6 is not part of the format and changes
    // nothing.
    for (Case c : {Case{0x03, CS8}, Case{0x1A, CS7 | PARENB}, Case{0x0A, CS7 | PARENB | PARODD},
                   Case{0x0F, CS8 | CSTOPB | PARENB | PARODD}, Case{0x3B, CS8 | PARENB | CMSPAR},
                   Case{0x2B, CS8 | PARENB | PARODD | CMSPAR}, Case{0x00, CS5}, Case{0x05, CS6 | CSTOPB},
                   Case{0x43, CS8}}) {
        termios mode{};
        mode.c_cflag = CS8 | CREAD | CLOCAL | PARENB | CSTOPB;  // what was there goes
        host::apply_line_control(9600, c.lcr, &mode);
        EXPECT_EQ(mode.c_cflag & (CSIZE | CSTOPB | PARENB | PARODD | CMSPAR), c.set) << "LCR " << int(c.lcr);
        // These two are not part of the character format: CREAD enables receiving and CLOCAL
        // ignores the modem wires. Changing the format must leave them set.
        EXPECT_EQ(mode.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(cfgetospeed(&mode), static_cast<speed_t>(B9600));
    }
}

TEST(SerialLine, NearestStandardRate) {
    struct Case {
        unsigned baud;
        speed_t speed;
    };
    // A rate halfway between two goes to the higher one: 14400 is 4800 away from both 9600 and
    // 19200, and 28800 is 9600 away from both 19200 and 38400. Beyond the ends the result stays at
    // 50 or 115200, and zero counts as a low rate.
    for (Case c : {Case{115200, B115200}, Case{38400, B38400}, Case{110, B110}, Case{1, B50}, Case{0, B50},
                   Case{14400, B19200}, Case{28800, B38400}, Case{1000000, B115200}})
        EXPECT_EQ(host::nearest_speed(c.baud), c.speed) << c.baud;
}

TEST(StdioLine, TerminalIsRawWhileTheLineRunsAndRestoredAfter) {
    Pty pty = open_pty();
    UniqueFd slave(::open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(slave);
    termios found = mode_of(slave.get());
    // The status flags belong to the open terminal, not to the line, so a non-blocking flag left
    // behind would affect whoever uses it next. They are compared whole at the end.
    int flags = fcntl(slave.get(), F_GETFL);
    {
        std::string error;
        auto line = host::open_stdio_line(TelnetMode::kOn, &error, slave.get(), slave.get());
        ASSERT_TRUE(line) << error;
        EXPECT_FALSE(line->speaks_telnet()) << "a terminal never speaks telnet";
        expect_raw(mode_of(slave.get()));
        EXPECT_TRUE(fcntl(slave.get(), F_GETFL) & O_NONBLOCK);

        write_all(pty.master.get(), "key\r");
        EXPECT_EQ(receive_exactly(*line, 4), "key\r");
        send_text(*line, "screen\n");
        line->flush();
        EXPECT_EQ(read_exactly(pty.master.get(), 7), "screen\n");
    }
    expect_same_mode(mode_of(slave.get()), found);
    EXPECT_EQ(fcntl(slave.get(), F_GETFL), flags);
}

TEST(StdioLine, TerminalIsRestoredWhenTheProcessDiesWithoutUnwinding) {
    struct Case {
        const char* how;
        void (*die)();
        int signal;  // 0: exits with code 3
    };
    for (const Case& c :
         {Case{"abort", [] { std::abort(); }, SIGABRT}, Case{"SIGINT", [] { raise(SIGINT); }, SIGINT},
          Case{"exit", [] { std::exit(3); }, 0}}) {
        Pty pty = open_pty();
        UniqueFd slave(::open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(slave);
        termios found = mode_of(slave.get());
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child's exit codes 100 and 101 differ from the 3 of the exit case, so a failed open
        // or a death that did not happen cannot pass for success.
        if (child == 0) {
            std::string error;
            auto line = host::open_stdio_line(TelnetMode::kOff, &error, slave.get(), slave.get());
            if (!line) _exit(100);
            // Giving up ownership keeps the destructor from running, so restoring the terminal is
            // left to what happens as the process dies.
            g_line_kept_by_dying_child = line.release();
            c.die();
            _exit(101);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must still die of the signal itself. Cleanup that caught it and exited
        // normally would hide the cause from the parent.
        if (c.signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
                << c.how << ": status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << c.how << ": status " << status;
        }
        expect_same_mode(mode_of(slave.get()), found);
        // After fork() both processes share one open file description, so a non-blocking flag the
        // child left set would show here.
        EXPECT_FALSE(fcntl(slave.get(), F_GETFL) & O_NONBLOCK) << c.how;
    }
}

TEST(FdLine, InheritedTerminalIsHandledAsASerialDevice) {
    Pty pty = open_pty();
    // Opened without O_CLOEXEC, so the flag found further down can just have been set by the line.
    int inherited = ::open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(inherited, 0);
    std::string error;
    auto line = host::open_fd_line(inherited, TelnetMode::kOn, &error);
    ASSERT_TRUE(line) << error;
    EXPECT_FALSE(line->speaks_telnet());
    expect_raw(mode_of(inherited));
    line->set_format(1200, 0x03);
    termios set = mode_of(inherited);
    EXPECT_EQ(cfgetospeed(&set), B1200);
    EXPECT_TRUE(fcntl(inherited, F_GETFD) & FD_CLOEXEC) << "no child of the door inherits the caller's line";
    line.reset();
    EXPECT_EQ(fcntl(inherited, F_GETFD), -1) << "the line owned the descriptor and closed it";
}

}  // namespace
