// The built quillo with the sysop at a real terminal (tmux) and the caller on
// a socket: in chat and in the sysop's shell, a caller who hangs up or the
// BBS's hang-up signal frees the node within a quarter of a second, with the
// lines already logged kept. And a real telnet client (inetutils telnet, which
// does not negotiate CHARSET) under --charset auto still gets code page 437.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/drop_files.h"
#include "support/real_process.h"
#include "support/test_host.h"
#include "support/tmux_panes.h"

namespace quillo_test {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The port of a door that listens on port 0 (so that no other test can take
// it first), from its "waiting for a caller on 127.0.0.1:PORT"; 0 if not shown.
int listening_port(const std::string& pane) {
    const std::string marker = "waiting for a caller on 127.0.0.1:";
    size_t at = pane.find(marker);
    return at == std::string::npos ? 0 : std::atoi(pane.c_str() + at + marker.size());
}

// Waits until process pid is gone; false after `seconds`.
bool wait_gone(pid_t pid, double seconds) {
    auto start = Clock::now();
    while (seconds_since(start) < seconds) {
        if (kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(HangUpInChat, CallerOrBbsHangingUpInChatOrTheShellFreesTheNodeAtOnce) {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    struct Case {
        const char* what;
        bool in_shell;  // in the sysop's shell (F5) rather than in chat (F10)
        int signal;     // sent by the BBS; 0: the caller closes the socket
    } cases[] = {
        {"the caller hangs up in a silent chat", false, 0},
        {"SIGHUP in chat", false, SIGHUP},
        {"SIGTERM in chat", false, SIGTERM},
        {"SIGHUP while the sysop's shell runs", true, SIGHUP},
        {"the caller hangs up while the sysop's shell runs", true, 0},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        dir.write_file("QUILLO.CNF", quillo_cnf());
        dir.write_file("DOOR.SYS", door_sys({{1, "COM1:"}, {5, "38400"}}));
        TmuxSession sysop;
        sysop.start(dir.path(), "SHELL=/bin/sh sh -c 'echo \\$\\$ > door.pid; exec " +
                                    std::string(QUILLO_BINARY) +
                                    " --com1 listen:127.0.0.1:0 QUILLO.CNF'; echo \\$? > exit-code");
        ASSERT_TRUE(sysop.wait_for("waiting for a caller")) << c.what << "\n" << sysop.pane();
        int caller = connect_with_retry(listening_port(sysop.pane()));
        ASSERT_GE(caller, 0) << c.what;
        std::string seen;
        ASSERT_TRUE(read_until(caller, " 1: ", &seen)) << c.what;
        ASSERT_EQ(write(caller, "kept line\r", 10), 10);
        ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << c.what;
        ASSERT_TRUE(wait_for_file(dir.path() + "/door.pid", 10));
        const pid_t door = std::atoi(dir.read_file("door.pid").c_str());
        ASSERT_GT(door, 0);
        if (c.in_shell) {
            sysop.keys("F5");
            ASSERT_TRUE(sysop.wait_for("type exit to go back to the door")) << c.what << "\n" << sysop.pane();
        } else {
            sysop.keys("F10");
            ASSERT_TRUE(read_until(caller, "Hi, This Is Fred", &seen)) << c.what;
        }

        auto hung_up = Clock::now();
        if (c.signal)
            kill(door, c.signal);
        else
            close(caller);
        EXPECT_TRUE(wait_gone(door, 10)) << c.what;
        EXPECT_LT(seconds_since(hung_up), 0.25) << c.what;
        if (c.signal) close(caller);
        ASSERT_TRUE(wait_for_file(dir.path() + "/exit-code", 10)) << c.what;
        EXPECT_EQ(dir.read_file("exit-code"), "157\n") << c.what;
        EXPECT_NE(dir.read_file("comment.txt").find("\r\nJOHN Q PUBLIC\r\nkept line\r\n"), std::string::npos)
            << c.what << ": " << dir.read_file("comment.txt");
    }
}

TEST(HangUpInChat, ARealTelnetClientWithoutCharsetGetsCodePage437UnderAuto) {
    for (const char* program : {"tmux", "telnet", "luit"})
        if (!program_installed(program)) GTEST_SKIP() << program << " is not installed";
    // With telnet from the start, and on a port taken for a bridge, where
    // telnet starts with the client's first command.
    for (const char* telnet : {"on", "auto"}) {
        ScratchDirectory dir;
        dir.write_file("QUILLO.CNF", quillo_cnf());
        dir.write_file("DOOR.SYS", door_sys({{1, "COM1:"}, {5, "38400"}}));
        TmuxSession door;
        door.start(dir.path(), std::string(QUILLO_BINARY) +
                                   " --headless --clock-rate 10 --charset auto --telnet " + telnet +
                                   " --com1 listen:127.0.0.1:0 QUILLO.CNF; echo \\$? > exit-code");
        ASSERT_TRUE(door.wait_for("waiting for a caller")) << telnet << "\n" << door.pane();
        const int port = listening_port(door.pane());
        ASSERT_GT(port, 0) << door.pane();
        TmuxSession caller;
        caller.start(dir.path(),
                     "luit -encoding CP437 -- telnet 127.0.0.1 " + std::to_string(port) + "; sleep 60");
        ASSERT_TRUE(caller.wait_for(" 1:")) << telnet << "\n" << caller.pane();
        std::string screen = caller.pane();
        EXPECT_NE(screen.find("├─────────┴─────────┴"), std::string::npos)
            << telnet << ": the ruler in code page 437, shown by luit\n"
            << screen;
        caller.keys("'Over inetutils telnet' Enter");
        ASSERT_TRUE(caller.wait_for(" 2:")) << telnet << "\n" << caller.pane();
        caller.keys("Enter");
        ASSERT_TRUE(wait_for_file(dir.path() + "/exit-code", 20)) << telnet << "\n" << caller.pane();
        EXPECT_EQ(dir.read_file("exit-code"), "0\n") << telnet;
        EXPECT_NE(dir.read_file("comment.txt").find("\r\nJOHN Q PUBLIC\r\nOver inetutils telnet\r\n"),
                  std::string::npos)
            << telnet << ": " << dir.read_file("comment.txt");
    }
}

}  // namespace
}  // namespace quillo_test
