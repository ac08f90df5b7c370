// The built quillo with its COM1 wired to real lines: a listening TCP socket
// with telnet, standard input and output on a pseudo-terminal (as a BBS runs
// a native door), and a pseudo-terminal as a serial device.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/drop_files.h"
#include "support/real_process.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

using Clock = std::chrono::steady_clock;

// The steady clock can't be set back or forward, so a time adjustment during a test can't distort
// a limit. The result is in fractional seconds: 250 ms comes out as 0.25.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The bytes must go out in a single write; an error (-1) or a short count fails the test.
// ASSERT_EQ returns from this helper only, so the calling test carries on with its next statement.
void send(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

class LineCall : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so each starts with its own directory and no
    // comment.txt from another. Both files must be in place before a door is started there.
    LineCall() {
        dir.write_file("QUILLO.CNF", quillo_cnf());
        dir.write_file("DOOR.SYS", door_sys({{1, "COM1:"}, {5, "38400"}}));
    }
    // The door listening with telnet on a free port, and the caller connected to it.
    pid_t start_telnet_door(int* caller) {
        // The port is chosen before the door starts because the door's option and the caller's
        // connection must name the same one. The new process needs a moment before it listens,
        // hence the retrying connect; callers check the descriptor for a negative value.
        int port = free_port();
        pid_t door = start_quillo(dir.path(), {"--headless", "--telnet", "on", "--com1",
                                               "listen:127.0.0.1:" + std::to_string(port)});
        *caller = connect_with_retry(port);
        return door;
    }
    ScratchDirectory dir;
};

TEST_F(LineCall, TelnetCallerOnAListeningSocket) {
    int caller = -1;
    pid_t door = start_telnet_door(&caller);
    ASSERT_GE(caller, 0);
    // This one string gathers the whole session, so later checks can also look for text that came
    // before the last prompt.
    std::string seen;
    ASSERT_TRUE(read_until(caller, " 1: ", &seen)) << seen;
    // The door asks the client for character mode with the server echoing.
    EXPECT_NE(seen.find("\xff\xfb\x01"), std::string::npos) << "IAC WILL ECHO";
    // Option 3 is suppress go-ahead. Clients take it together with the server's echo as the sign
    // to send each key at once instead of whole lines.
    EXPECT_NE(seen.find("\xff\xfb\x03"), std::string::npos) << "IAC WILL SGA";
    EXPECT_NE(seen.find("\x1b[2J\x1b[H"), std::string::npos);
    EXPECT_NE(seen.find("Greetings John,"), std::string::npos);
    send(caller, "Typed over telnet\r\n");  // CR LF from the client is one CR
    ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << seen;
    send(caller, std::string("\r\0", 2));  // and so is CR NUL
    // Reading on until the door closes its end collects the farewell text checked below, which
    // comes after the last prompt.
    read_to_end(caller, &seen);
    close(caller);
    EXPECT_EQ(wait_exit(door), 0);
    EXPECT_NE(seen.find("Returning to Test BBS."), std::string::npos);
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nJOHN Q PUBLIC\r\nTyped over telnet\r\n"),
              std::string::npos)
        << dir.read_file("comment.txt");
}

// nc, or a raw socket script, on a telnet line: it answers no telnet
// negotiation and ends its lines with a bare LF, which is Enter all the
// same. The sysop's log says what --charset auto made of such a caller.
TEST_F(LineCall, RawSocketCallerEndsLinesWithLfOnATelnetLine) {
    int port = free_port();
    pid_t door = start_quillo(
        dir.path(), {"--headless", "--telnet", "on", "--charset", "auto", "--log", dir.path() + "/quillo.log",
                     "--com1", "listen:127.0.0.1:" + std::to_string(port)});
    int caller = connect_with_retry(port);
    ASSERT_GE(caller, 0);
    std::string seen;
    ASSERT_TRUE(read_until(caller, " 1: ", &seen)) << seen;
    EXPECT_NE(seen.find("\xff\xfb\x01"), std::string::npos) << "telnet was offered, and never answered";
    send(caller, "Typed from nc\n");
    ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << seen;
    send(caller, "\n");
    read_to_end(caller, &seen);
    close(caller);
    EXPECT_EQ(wait_exit(door), 0);
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nJOHN Q PUBLIC\r\nTyped from nc\r\n"), std::string::npos)
        << dir.read_file("comment.txt");
    EXPECT_NE(dir.read_file("quillo.log")
                  .find(": character set: code page 437 (telnet: no answer within a second; no cursor report "
                        "within a second)\n"),
              std::string::npos)
        << dir.read_file("quillo.log");
}

// A finished line survives a hang-up and a half-typed one is dropped. The exit code is 157 here,
// against 0 for a call that runs to its end.
TEST_F(LineCall, TelnetCallerWhoHangsUpInLineTwo) {
    int caller = -1;
    pid_t door = start_telnet_door(&caller);
    ASSERT_GE(caller, 0);
    std::string seen;
    ASSERT_TRUE(read_until(caller, " 1: ", &seen));
    send(caller, "kept line\r\n");
    ASSERT_TRUE(read_until(caller, " 2: ", &seen));
    send(caller, "lost li");
    // Waiting for the echo proves the door had already taken in the partial line, so its absence
    // from comment.txt means it was discarded, not that it never arrived.
    ASSERT_TRUE(read_until(caller, "lost li", &seen));
    auto hung_up = Clock::now();
    close(caller);
    EXPECT_EQ(wait_exit(door), 157);
    EXPECT_LT(seconds_since(hung_up), 1.5);
    std::string log = dir.read_file("comment.txt");
    EXPECT_NE(log.find("\r\nJOHN Q PUBLIC\r\nkept line\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("lost"), std::string::npos);
}

TEST_F(LineCall, SocketInheritedFromTheBbs) {
    // ends[0] stays with the test as the caller; ends[1] becomes the door's descriptor 7.
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    pid_t door = fork();
    if (door == 0) {
        // As a BBS hands a door the caller's socket: an open descriptor and its number.
        dup2(ends[1], 7);
        // Only 0 to 2 and 7 stay open. This has to follow the dup2, which needs ends[1], and it
        // also closes the child's copy of the caller's end: a door holding that copy would never
        // see its caller hang up.
        close_range(3, 6, 0);
        close_range(8, ~0U, 0);
        // The config file is named relative to this directory. The child leaves through _exit so
        // that it doesn't run the test program's own exit handlers or flush its buffered output a
        // second time.
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        execl(QUILLO_BINARY, QUILLO_BINARY, "--headless", "--com1", "fd:7", "QUILLO.CNF",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // If the test kept this copy of the door's end, read_to_end would not see the end of input
    // after the door exits.
    close(ends[1]);
    int caller = ends[0];
    std::string seen;
    ASSERT_TRUE(read_until(caller, " 1: ", &seen)) << seen;
    EXPECT_EQ(seen.find('\xff'), std::string::npos) << "no telnet on a socket that is not a network peer's";
    send(caller, "Over an inherited socket\r");
    ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << seen;
    send(caller, "\r");
    read_to_end(caller, &seen);
    EXPECT_EQ(wait_exit(door), 0);
    EXPECT_NE(seen.find("Returning to Test BBS."), std::string::npos);
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nOver an inherited socket\r\n"), std::string::npos);
    close(caller);
}

// A BBS that writes DOOR32.SYS hands the door the caller's TCP socket by its
// number: COM1 is wired to that descriptor with no wiring option at all. On a
// standard descriptor (a BBS that also gives it as standard input and
// output) nothing else goes there.
TEST_F(LineCall, Door32SysSocketWithNoWiringOption) {
    std::filesystem::remove(dir.path() + "/DOOR.SYS");
    for (int handle : {7, 0}) {
        SCOPED_TRACE("handle " + std::to_string(handle));
        // Both passes share one directory, so files left by handle 7 could otherwise satisfy the
        // checks for handle 0.
        std::filesystem::remove(dir.path() + "/comment.txt");
        std::filesystem::remove(dir.path() + "/sysop.log");
        dir.write_file("DOOR32.SYS", door32_sys({{2, std::to_string(handle)}, {3, "38400"}}));
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in address is still zero, so the kernel picks a free one; getsockname then
        // writes it back into address for the connect below.
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The listen queue completes this connection before accept is called, so one thread can
        // play both sides.
        ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        int accepted = accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        close(listener);
        std::string log_path = dir.path() + "/sysop.log";
        std::string errors_path = dir.path() + "/stderr.txt";
        pid_t door = fork();
        if (door == 0) {
            int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(errors, 2);
            dup2(accepted, handle);
            if (handle == 0) dup2(accepted, 1);
            if (handle != 0) close_range(3, static_cast<unsigned>(handle - 1), 0);
            // For handle 7 the two calls close 3 to 6 and 8 upwards; for handle 0 this one alone
            // closes 3 upwards. Either way the original accepted and errors descriptors go, and
            // their duplicates remain.
            close_range(static_cast<unsigned>(handle == 0 ? 3 : handle + 1), ~0U, 0);
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            execl(QUILLO_BINARY, QUILLO_BINARY, "--headless", "--log", log_path.c_str(), "QUILLO.CNF",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(accepted);
        std::string seen;
        ASSERT_TRUE(read_until(caller, " 1: ", &seen)) << seen;
        // Jane is the caller in DOOR32.SYS, while the DOOR.SYS of the other tests names John, so
        // the greeting shows which drop file was read.
        EXPECT_NE(seen.find("Greetings Jane,"), std::string::npos);
        EXPECT_EQ(seen.find('\xff'), std::string::npos) << "telnet auto: off for a loopback peer";
        send(caller, "Over the socket DOOR32.SYS named\r");
        ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << seen;
        send(caller, "\r");
        read_to_end(caller, &seen);
        EXPECT_EQ(wait_exit(door), 0);
        close(caller);
        EXPECT_NE(seen.find("Returning to Test BBS."), std::string::npos);
        EXPECT_EQ(seen.find("quillo:"), std::string::npos) << seen;
        // Standard error goes to its own file, so a complaint from the door shows up here even
        // when it stays off the caller's line.
        EXPECT_EQ(dir.read_file("stderr.txt"), "");
        EXPECT_NE(dir.read_file("comment.txt").find("\r\nJANE ROE\r\nOver the socket DOOR32.SYS named\r\n"),
                  std::string::npos);
        std::string log = dir.read_file("sysop.log");
        EXPECT_NE(log.find(" node 3: arrival: JANE ROE on COM1 at 38400, DOOR32.SYS\n"), std::string::npos)
            << log;
        EXPECT_NE(log.find(" node 3: call ended: exit code 0\n"), std::string::npos) << log;
    }
}

TEST_F(LineCall, StandardInputAndOutputOnAPseudoTerminal) {
    int bbs = -1;
    winsize size{25, 80, 0, 0};
    // forkpty makes the new terminal the child's standard input, output and error as well as its
    // controlling terminal; the parent gets the master side as bbs.
    pid_t door = forkpty(&bbs, nullptr, nullptr, &size);
    if (door == 0) {
        close_range(3, ~0U, 0);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        execl(QUILLO_BINARY, QUILLO_BINARY, "--com1", "stdio", "QUILLO.CNF", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    ASSERT_TRUE(read_until(bbs, " 1: ", &seen)) << seen;
    termios raw{};
    // On Linux, asking the master returns the settings of the terminal the door is using, so the
    // test can inspect them from outside.
    ASSERT_EQ(tcgetattr(bbs, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u) << "the door's terminal is raw while it runs";
    send(bbs, "Over standard input\r");
    ASSERT_TRUE(read_until(bbs, " 2: ", &seen)) << seen;
    send(bbs, "\r");
    ASSERT_TRUE(read_until(bbs, "Returning to Test BBS.", &seen)) << seen;
    termios restored{};
    ASSERT_EQ(tcgetattr(bbs, &restored), 0);
    EXPECT_EQ(wait_exit(door), 0);
    // Only what the door sends the caller came out: no local screen drawing.
    EXPECT_EQ(seen.find("\x1b[?1049h"), std::string::npos) << "no alternate screen on the caller's line";
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nOver standard input\r\n"), std::string::npos);
    close(bbs);
}

TEST_F(LineCall, SerialDeviceOnAPseudoTerminalPair) {
    int modem = -1;
    int device = -1;
    // openpty is given no size for the name, so the buffer must be roomy; a Linux name such as
    // /dev/pts/3 fits easily.
    char device_name[128] = {};
    ASSERT_EQ(openpty(&modem, &device, device_name, nullptr, nullptr), 0);
    // The door opens the device by name; this end stays open meanwhile, since
    // a pty master reads nothing but errors while no one holds its slave.
    pid_t door = start_quillo(dir.path(), {"--headless", "--com1", std::string("serial:") + device_name});
    std::string seen;
    ASSERT_TRUE(read_until(modem, " 1: ", &seen)) << seen;
    send(modem, "Over a serial line\r");
    ASSERT_TRUE(read_until(modem, " 2: ", &seen)) << seen;
    send(modem, "and then the line dr");
    // As with the telnet hang-up, the echo shows that the door has the partial line before the
    // line drops.
    ASSERT_TRUE(read_until(modem, "line dr", &seen)) << seen;
    close(modem);  // the modem hangs up
    EXPECT_EQ(wait_exit(door), 157);
    close(device);
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nOver a serial line\r\n"), std::string::npos)
        << dir.read_file("comment.txt");
}

TEST_F(LineCall, HangUpSignalFromTheBbsKeepsWhatWasLogged) {
    int port = free_port();
    pid_t door =
        start_quillo(dir.path(), {"--headless", "--com1", "listen:127.0.0.1:" + std::to_string(port)});
    int caller = connect_with_retry(port);
    ASSERT_GE(caller, 0);
    std::string seen;
    ASSERT_TRUE(read_until(caller, " 1: ", &seen));
    send(caller, "before the signal\r");
    ASSERT_TRUE(read_until(caller, " 2: ", &seen));
    auto signalled = Clock::now();
    // The caller's socket is still open at this point, so the signal alone ends the call, with the
    // same code as a lost caller.
    kill(door, SIGHUP);
    EXPECT_EQ(wait_exit(door), 157);
    EXPECT_LT(seconds_since(signalled), 1.0);
    close(caller);
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nbefore the signal\r\n"), std::string::npos);
}

}  // namespace
}  // namespace quillo_test
