// Doors that inherit a terminal they were not given for the sysop, as under
// a BBS daemon that runs in the sysop's window (WWIV's wwivd hands every
// node's door its own terminal): a stand-in daemon holds a pseudo-terminal as
// its controlling terminal and starts the doors there, each with its caller
// on a socket. The terminal is never left in other modes than it had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/drop_files.h"
#include "support/real_process.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

using Clock = std::chrono::steady_clock;

// The daemon: a session of its own on the pty, starting a door on a listen:
// port each time the test writes a byte to it, and telling each door's pid.
// foreground_elsewhere: another process group of the session has the
// terminal's foreground, so the doors run in the background of it.
class StandInDaemon {
public:
    StandInDaemon(const std::string& dir, const std::vector<int>& ports, bool foreground_elsewhere) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ioctl(master, TIOCSWINSZ, &size);
        const std::string slave = ptsname(master);
        int to_daemon[2], from_daemon[2];
        if (pipe2(to_daemon, O_CLOEXEC) != 0 || pipe2(from_daemon, O_CLOEXEC) != 0) return;
        daemon = fork();
        if (daemon == 0) {
            setsid();
            const int tty = open(slave.c_str(), O_RDWR);  // the session's controlling terminal
            if (tty < 0) _exit(125);
            for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
            signal(SIGCHLD, SIG_IGN);  // doors reaped as they end
            if (foreground_elsewhere) {
                pid_t other = fork();
                if (other == 0) {
                    setpgid(0, 0);
                    pause();
                    _exit(0);
                }
                setpgid(other, other);
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(0, other);
                signal(SIGTTOU, SIG_DFL);
            }
            for (int port : ports) {
                char go;
                if (read(to_daemon[0], &go, 1) != 1) _exit(0);
                pid_t door = fork();
                if (door == 0) {
                    if (chdir(dir.c_str()) != 0) _exit(126);
                    setenv("TERM", "xterm", 1);
                    exec_quillo({"--clock-rate", "10", "--com1", "listen:127.0.0.1:" + std::to_string(port)});
                }
                ssize_t told = write(from_daemon[1], &door, sizeof door);
                (void)told;
            }
            char end;
            ssize_t ignored = read(to_daemon[0], &end, 1);  // holds the terminal till the test is done
            (void)ignored;
            _exit(0);
        }
        close(to_daemon[0]);
        close(from_daemon[1]);
        m_to = to_daemon[1];
        m_from = from_daemon[0];
    }
    ~StandInDaemon() {
        if (m_to >= 0) close(m_to);
        if (m_from >= 0) close(m_from);
        if (daemon > 0) {
            kill(daemon, SIGKILL);
            wait_exit(daemon, 5);
        }
        if (master >= 0) close(master);
    }
    pid_t start_door() {
        pid_t door = -1;
        if (write(m_to, "s", 1) != 1 || read(m_from, &door, sizeof door) != sizeof door) return -1;
        return door;
    }
    termios modes() const {
        termios now{};
        tcgetattr(master, &now);  // a pty master reads its slave's modes
        return now;
    }
    // What the doors drew on the terminal since the last look.
    std::string drawn() {
        std::string seen;
        char buffer[4096];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 50) == 1) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, static_cast<size_t>(n));
        }
        return seen;
    }

    int master = -1;
    pid_t daemon = -1;

private:
    int m_to = -1;
    int m_from = -1;
};

bool raw(const termios& modes) {
    return (modes.c_lflag & ICANON) == 0;
}

bool gone(pid_t pid, double seconds = 10) {
    const auto limit = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < limit) {
        if (kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The caller on the door's port, at the comment prompt.
int caller_at_the_prompt(int port) {
    int caller = connect_with_retry(port);
    std::string seen;
    if (caller >= 0 && !read_until(caller, " 1: ", &seen, 10)) {
        close(caller);
        return -1;
    }
    return caller;
}

// Two doors on one terminal: the first takes it; the second finds it in
// another program's raw mode and leaves it alone. Whichever ends first, the
// terminal ends in the modes it had.
TEST(InheritedTerminal, TwoDoorsOnOneTerminalLeaveItAsItWas) {
    for (bool first_ends_first : {true, false}) {
        SCOPED_TRACE(first_ends_first ? "the first door ends first" : "the second door ends first");
        ScratchDirectory dir;
        dir.write_file("QUILLO.CNF", quillo_cnf());
        dir.write_file("DOOR.SYS", door_sys({{1, "COM1:"}, {5, "38400"}}));
        const std::vector<int> ports = {free_port(), free_port()};
        StandInDaemon wwivd(dir.path(), ports, false);
        ASSERT_GE(wwivd.master, 0);
        const termios found = wwivd.modes();
        ASSERT_FALSE(raw(found));

        pid_t first = wwivd.start_door();
        int first_caller = caller_at_the_prompt(ports[0]);
        ASSERT_GE(first_caller, 0);
        EXPECT_TRUE(raw(wwivd.modes())) << "the first door took the terminal";
        EXPECT_NE(wwivd.drawn().find("Enter Your Comment Here"), std::string::npos);

        pid_t second = wwivd.start_door();
        int second_caller = caller_at_the_prompt(ports[1]);
        ASSERT_GE(second_caller, 0);
        EXPECT_EQ(wwivd.drawn().find("Enter Your Comment Here"), std::string::npos)
            << "the second door draws nothing on the terminal the first has";

        close(first_ends_first ? first_caller : second_caller);
        EXPECT_TRUE(gone(first_ends_first ? first : second));
        EXPECT_EQ(raw(wwivd.modes()), !first_ends_first)
            << "the modes are the first door's while it runs, and the daemon's after it";
        close(first_ends_first ? second_caller : first_caller);
        EXPECT_TRUE(gone(first_ends_first ? second : first));
        const termios after = wwivd.modes();
        EXPECT_EQ(after.c_lflag, found.c_lflag);
        EXPECT_EQ(after.c_iflag, found.c_iflag);
        EXPECT_EQ(after.c_oflag, found.c_oflag);
    }
}

// A door in the background of its terminal (another group has its
// foreground) serves its caller without drawing there, changing its modes
// or being stopped for it.
TEST(InheritedTerminal, ADoorNotInTheForegroundLeavesTheTerminalAlone) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys({{1, "COM1:"}, {5, "38400"}}));
    const std::vector<int> ports = {free_port()};
    StandInDaemon daemon(dir.path(), ports, true);
    ASSERT_GE(daemon.master, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the other group takes the foreground
    const termios found = daemon.modes();
    pid_t door = daemon.start_door();
    int caller = caller_at_the_prompt(ports[0]);
    ASSERT_GE(caller, 0) << "the door serves its caller";
    const std::string drawn = daemon.drawn();  // standard error, the daemon's, may have a note
    EXPECT_EQ(drawn.find('\x1b'), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("Comment"), std::string::npos) << drawn;
    EXPECT_EQ(daemon.modes().c_lflag, found.c_lflag);
    close(caller);
    EXPECT_TRUE(gone(door));
}

}  // namespace
}  // namespace quillo_test
