// The built quillo on a terminal of its own (a pseudo-terminal as its
// controlling terminal) with the caller on a TCP socket: what the door does
// when the sysop's terminal goes away under it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/node_socket/socket_folder.h"
#include "support/drop_files.h"
#include "support/real_process.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

constexpr const char* kF5 = "\x1b[15~";
constexpr const char* kF10 = "\x1b[21~";
// A door that waits costs next to nothing; one that spins uses the whole second.
constexpr double kIdleCpuLimit = 0.05;

void send(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads what the door has drawn on the sysop's terminal until it is quiet.
void drain(int master) {
    char buffer[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 100) == 1 && read(master, buffer, sizeof buffer) > 0) {
    }
}

bool wait_for_screen(int master, const std::string& text, std::string* seen) {
    return read_until(master, text, seen, 10);
}

// Recorded with the test's result (--gtest_output=xml) as the figure it is.
double cpu_used_over_a_second(pid_t pid) {
    const double before = cpu_seconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = cpu_seconds(pid) - before;
    ::testing::Test::RecordProperty("cpu_seconds_in_the_second_after", std::to_string(used));
    return used;
}

class SysopTerminal : public ::testing::Test {
protected:
    void SetUp() override { start(true); }
    // The door on the pty, with its caller on a socket or (remote false) at
    // the sysop's terminal, a local call.
    void start(bool remote, const std::vector<std::string>& options = {}) {
        dir.write_file("QUILLO.CNF", quillo_cnf());
        dir.write_file("DOOR.SYS", remote ? door_sys({{1, "COM1:"}, {5, "38400"}}) : door_sys());
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        ioctl(master, TIOCSWINSZ, &size);
        if (!remote) {
            std::vector<std::string> local = {"--terminal"};
            local.insert(local.end(), options.begin(), options.end());
            door = start_quillo_on_terminal(dir.path(), ptsname(master), local);
            return;
        }
        const int port = free_port();
        door = start_quillo_on_terminal(dir.path(), ptsname(master),
                                        {"--terminal", "--com1", "listen:127.0.0.1:" + std::to_string(port)});
        caller = connect_with_retry(port);
        ASSERT_GE(caller, 0);
    }
    void TearDown() override {
        if (caller >= 0) close(caller);
        if (master >= 0) close(master);
        if (door > 0) wait_exit(door, 5);
    }

    ScratchDirectory dir;
    int master = -1;
    int caller = -1;
    pid_t door = -1;
};

// The sysop breaks into chat and closes the window: the chat ends, the door
// stops drawing and waits for the caller without using the processor, and
// the caller finishes the comment as if nothing had happened.
TEST_F(SysopTerminal, ClosedDuringChatTheDoorGoesOnServingTheCaller) {
    std::string caller_seen;
    std::string screen;
    ASSERT_TRUE(read_until(caller, " 1: ", &caller_seen)) << caller_seen;
    ASSERT_TRUE(wait_for_screen(master, " 1: ", &screen)) << screen;
    send(caller, "before the chat");
    ASSERT_TRUE(read_until(caller, "before the chat", &caller_seen));
    send(master, kF10);
    ASSERT_TRUE(read_until(caller, "Hi, This Is Fred", &caller_seen)) << caller_seen;
    drain(master);
    const std::string console = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/quillo";
    EXPECT_TRUE(host::node_socket::socket_files(console).empty()) << "the screen is drawn: no console";

    close(master);
    master = -1;
    EXPECT_LT(cpu_used_over_a_second(door), kIdleCpuLimit);
    // The local screen is gone: the node can be watched with quillo monitor.
    EXPECT_EQ(host::node_socket::socket_files(console).size(), 1u);

    // The chat is over and the comment goes on.
    ASSERT_TRUE(read_until(caller, " 2: ", &caller_seen)) << caller_seen;
    send(caller, "after the window closed\r");
    ASSERT_TRUE(read_until(caller, " 3: ", &caller_seen)) << caller_seen;
    send(caller, "\r");
    read_to_end(caller, &caller_seen);
    EXPECT_NE(caller_seen.find("Returning to Test BBS."), std::string::npos) << caller_seen;
    EXPECT_EQ(wait_exit(door), 0);
    door = -1;
    const std::string log = dir.read_file("comment.txt");
    EXPECT_NE(log.find("\r\nbefore the chat\r\nafter the window closed\r\n"), std::string::npos) << log;
}

// The window closes while the sysop's shell runs in it: the shell goes, and
// the door goes on serving the caller.
TEST_F(SysopTerminal, ClosedDuringTheShellTheDoorGoesOnServingTheCaller) {
    std::string caller_seen;
    std::string screen;
    ASSERT_TRUE(read_until(caller, " 1: ", &caller_seen)) << caller_seen;
    send(caller, "before the shell");
    ASSERT_TRUE(read_until(caller, "before the shell", &caller_seen));
    send(master, kF5);
    ASSERT_TRUE(wait_for_screen(master, "type exit to go back to the door", &screen)) << screen;
    drain(master);

    close(master);
    master = -1;
    EXPECT_LT(cpu_used_over_a_second(door), kIdleCpuLimit);

    ASSERT_TRUE(read_until(caller, " 2: ", &caller_seen)) << caller_seen;
    send(caller, "after the shell\r\r");
    read_to_end(caller, &caller_seen);
    EXPECT_NE(caller_seen.find("Returning to Test BBS."), std::string::npos) << caller_seen;
    EXPECT_EQ(wait_exit(door), 0);
    door = -1;
    const std::string log = dir.read_file("comment.txt");
    EXPECT_NE(log.find("\r\nbefore the shell\r\nafter the shell\r\n"), std::string::npos) << log;
}

// A BBS that hangs up on the caller signals the door; that still ends it,
// the sysop's terminal being there.
TEST_F(SysopTerminal, AHangUpSignalWithTheTerminalThereIsTheCallersHangUp) {
    std::string caller_seen;
    ASSERT_TRUE(read_until(caller, " 1: ", &caller_seen)) << caller_seen;
    send(caller, "kept\r");
    ASSERT_TRUE(read_until(caller, " 2: ", &caller_seen)) << caller_seen;
    kill(door, SIGHUP);
    const int code = wait_exit(door);
    door = -1;
    EXPECT_EQ(code, 157);
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nkept\r\n"), std::string::npos);
}

// In a local call the sysop is the caller: a closed window ends the call as
// a hang-up does, every line already ended kept.
class LocalSysopTerminal : public SysopTerminal {
protected:
    void SetUp() override { start(false); }
};

TEST_F(LocalSysopTerminal, ClosedTheCallEnds) {
    std::string screen;
    ASSERT_TRUE(wait_for_screen(master, " 1: ", &screen)) << screen;
    send(master, "typed locally\r");
    ASSERT_TRUE(wait_for_screen(master, " 2: ", &screen)) << screen;
    close(master);
    master = -1;
    EXPECT_EQ(wait_exit(door, 5), 0);
    door = -1;
    EXPECT_NE(dir.read_file("comment.txt").find("\r\ntyped locally\r\n"), std::string::npos);
}

// What the host has for the local screen as the process ends is on the last
// screen left on the terminal: here the host's line that a hang-up signal
// ended a local call, which finds the log taken away.
class LoggedLocalSysopTerminal : public SysopTerminal {
protected:
    void SetUp() override { start(false, {"--log", log}); }
    const std::string log = dir.path() + "/sysop.log";
};

TEST_F(LoggedLocalSysopTerminal, ANoteOfTheCallsEndIsOnTheLastScreen) {
    std::string seen;
    ASSERT_TRUE(wait_for_screen(master, " 1: ", &seen)) << seen;
    std::filesystem::remove(log);
    std::filesystem::create_directory(log);
    kill(door, SIGHUP);
    read_to_end(master, &seen, 10);
    EXPECT_EQ(wait_exit(door), 0);
    door = -1;
    // On the screen, as well as on standard error after it ("quillo: ...").
    const std::string note = "The sysop's log could not be written: " + log;
    size_t on_screen = std::string::npos;
    for (size_t at = seen.find(note); at != std::string::npos; at = seen.find(note, at + 1))
        if (at < 8 || seen.compare(at - 8, 8, "quillo: ") != 0) on_screen = at;
    EXPECT_NE(on_screen, std::string::npos) << seen;
    EXPECT_NE(seen.find("quillo: " + note), std::string::npos) << seen;
}

}  // namespace
}  // namespace quillo_test
