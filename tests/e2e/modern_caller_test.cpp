// Callers of today against the built quillo on real lines: a UTF-8 terminal
// and a code page 437 one, a telnet client that says which it is, keys typed
// before the door opened its port, a telnet client on a port taken for a
// bridge, and hang-ups in every pause timed on the wall clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/drop_files.h"
#include "support/real_process.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

using Clock = std::chrono::steady_clock;

// The thank-you, banner and farewell pauses in a tenth of their time, where
// the test is not about them.
constexpr const char* kQuickPauses = "10";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void send(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// The ruler under the comment prompt as a code page 437 caller and as a
// UTF-8 caller receive it.
const std::string kRulerCp437 =
    "   \xc3" + repeat(std::string(9, '\xc4') + "\xc1", 6) + std::string(10, '\xc4') + "\xb4\r\n";
const std::string kRulerUtf8 = "   ├" + repeat(repeat("─", 9) + "┴", 6) + repeat("─", 10) + "┤\r\n";

class ModernCaller : public ::testing::Test {
protected:
    ModernCaller() {
        dir.write_file("QUILLO.CNF", quillo_cnf());
        dir.write_file("DOOR.SYS", door_sys({{1, "COM1:"}, {5, "38400"}}));
    }
    // The door on a socket the BBS hands over as descriptor 7; typed_ahead is
    // in the socket before the door starts.
    pid_t start_on_socket(const std::vector<std::string>& options, const std::string& typed_ahead,
                          int* caller) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
        if (!typed_ahead.empty()) send(ends[0], typed_ahead);
        pid_t door = fork();
        if (door == 0) {
            dup2(ends[1], 7);  // dup2 clears close-on-exec on 7
            close_range(3, 6, 0);
            close_range(8, ~0U, 0);
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            std::vector<std::string> args = {"--headless", "--com1", "fd:7"};
            args.insert(args.end(), options.begin(), options.end());
            exec_quillo(args);
        }
        close(ends[1]);
        *caller = ends[0];
        return door;
    }
    std::string logged() { return dir.read_file("comment.txt"); }
    ScratchDirectory dir;
};

TEST_F(ModernCaller, Cp437AndUtf8CallersSeeTheSameDoorAndTheirLettersAreLoggedAlike) {
    struct Case {
        const char* charset;
        std::string typed;  // "café, ok" as the caller's terminal sends it
        const std::string& ruler;
    } cases[] = {
        {"cp437", "caf\x82, ok\r", kRulerCp437},
        {"utf8", "caf\xc3\xa9, ok\r", kRulerUtf8},
    };
    for (const Case& c : cases) {
        std::remove((dir.path() + "/comment.txt").c_str());
        int caller = -1;
        pid_t door = start_on_socket({"--charset", c.charset, "--clock-rate", kQuickPauses}, "", &caller);
        ASSERT_GT(door, 0);
        std::string seen;
        ASSERT_TRUE(read_until(caller, " 1: ", &seen)) << c.charset << ": " << seen;
        EXPECT_NE(seen.find("\x1b[0;1;32m\r\n\r\nGreetings John,\r\n"), std::string::npos) << c.charset;
        EXPECT_NE(seen.find("Enter Your Comment Here (Up to 5 lines)\r\n\x1b[0;1;37m" + c.ruler + "\r\n"),
                  std::string::npos)
            << c.charset << ": " << seen;
        send(caller, c.typed);
        ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << c.charset;
        EXPECT_NE(seen.find(c.typed.substr(0, c.typed.size() - 1) + "\r\n"), std::string::npos)
            << c.charset << ": the echo is in the caller's own character set";
        send(caller, "\r");
        read_to_end(caller, &seen);
        EXPECT_EQ(wait_exit(door), 0) << c.charset;
        close(caller);
        EXPECT_NE(logged().find("\r\nJOHN Q PUBLIC\r\ncaf\x82, ok\r\n"), std::string::npos)
            << c.charset << ": " << logged();
    }
}

// --charset auto with a telnet client that accepts UTF-8 through CHARSET.
TEST_F(ModernCaller, ATelnetClientThatAcceptsUtf8GetsUtf8) {
    int caller = -1;
    pid_t door =
        start_on_socket({"--telnet", "on", "--charset", "auto", "--clock-rate", kQuickPauses}, "", &caller);
    ASSERT_GT(door, 0);
    std::string seen;
    ASSERT_TRUE(read_until(caller, "\xff\xfb\x2a", &seen)) << "IAC WILL CHARSET";
    send(caller, "\xff\xfd\x2a");  // DO CHARSET
    ASSERT_TRUE(read_until(caller, "\xff\xfa\x2a\x01;UTF-8;CP437\xff\xf0", &seen)) << seen;
    EXPECT_EQ(seen.find("Greetings"), std::string::npos) << "nothing of the door before the answer";
    send(caller, "\xff\xfa\x2a\x02UTF-8\xff\xf0");
    ASSERT_TRUE(read_until(caller, " 1: ", &seen)) << seen;
    EXPECT_NE(seen.find(kRulerUtf8), std::string::npos) << seen;
    send(caller, "na\xc3\xafve \xe2\x96\x88\r\n\r\n");  // naïve █
    read_to_end(caller, &seen);
    EXPECT_EQ(wait_exit(door), 0);
    close(caller);
    EXPECT_NE(logged().find("\r\nna\x8bve \xdb\r\n"), std::string::npos) << logged();
}

TEST_F(ModernCaller, KeysTypedBeforeTheDoorOpensItsPortAreKeptWhole) {
    const std::string ahead = "typed ahead of the door\r\r";
    // On a socket.
    {
        int caller = -1;
        pid_t door = start_on_socket({"--clock-rate", kQuickPauses}, ahead, &caller);
        ASSERT_GT(door, 0);
        std::string seen;
        read_to_end(caller, &seen);
        EXPECT_EQ(wait_exit(door), 0);
        close(caller);
        EXPECT_NE(logged().find("\r\nJOHN Q PUBLIC\r\ntyped ahead of the door\r\n"), std::string::npos)
            << "socket: " << logged();
    }
    std::remove((dir.path() + "/comment.txt").c_str());
    // On standard input and output (pipes, as a BBS may run a door).
    {
        int input[2];
        int output[2];
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
        send(input[1], ahead);
        pid_t door = fork();
        if (door == 0) {
            dup2(input[0], 0);
            dup2(output[1], 1);
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            execl(QUILLO_BINARY, QUILLO_BINARY, "--clock-rate", kQuickPauses, "--com1", "stdio", "QUILLO.CNF",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        std::string seen;
        read_to_end(output[0], &seen);
        EXPECT_EQ(wait_exit(door), 0);
        close(input[1]);
        close(output[0]);
        EXPECT_NE(logged().find("\r\nJOHN Q PUBLIC\r\ntyped ahead of the door\r\n"), std::string::npos)
            << "stdio: " << logged();
    }
}

// A raw socket caller (netcat in a cooked terminal) ends its lines with LF
// alone; CR LF is still one Enter.
TEST_F(ModernCaller, ABareLfEndsALineOnARawSocket) {
    int caller = -1;
    pid_t door = start_on_socket({"--clock-rate", kQuickPauses}, "", &caller);  // a local peer: no telnet
    ASSERT_GT(door, 0);
    std::string seen;
    ASSERT_TRUE(read_until(caller, " 1: ", &seen));
    send(caller, "first\nsecond\rthird\r\n\n");
    read_to_end(caller, &seen);
    EXPECT_EQ(wait_exit(door), 0);
    close(caller);
    EXPECT_NE(logged().find("\r\nJOHN Q PUBLIC\r\nfirst\r\nsecond\r\nthird\r\n"), std::string::npos)
        << logged();
}

// Behind a BBS that translates the door's output but not the caller's keys
// (--charset utf8-in): a UTF-8 caller's letters and a code page 437 caller's
// reach comment.txt alike, and the door's output is code page 437.
TEST_F(ModernCaller, Utf8InTakesAUtf8CallersLettersAndKeepsACodePage437Callers) {
    struct Case {
        const char* who;
        std::string typed;
        std::string logged;
    } cases[] = {
        {"a UTF-8 caller", "\xc2\xa3 \xc3\xa9\r\r", "\r\n\x9c \x82\r\n"},
        {"a code page 437 caller", "caf\x82\r\r", "\r\ncaf\x82\r\n"},
    };
    for (const Case& c : cases) {
        std::remove((dir.path() + "/comment.txt").c_str());
        int caller = -1;
        pid_t door = start_on_socket({"--charset", "utf8-in", "--clock-rate", kQuickPauses}, "", &caller);
        ASSERT_GT(door, 0);
        std::string seen;
        ASSERT_TRUE(read_until(caller, " 1: ", &seen)) << c.who;
        EXPECT_NE(seen.find(kRulerCp437), std::string::npos) << c.who << ": the output is code page 437";
        send(caller, c.typed);
        read_to_end(caller, &seen);
        EXPECT_EQ(wait_exit(door), 0) << c.who;
        close(caller);
        EXPECT_NE(logged().find("\r\nJOHN Q PUBLIC" + c.logged), std::string::npos)
            << c.who << ": " << logged();
    }
}

// A telnet client on a socket from this machine under --telnet auto, where a
// BBS bridge was expected: its negotiation is not logged.
TEST_F(ModernCaller, ATelnetClientOnASocketTakenForABridgeGetsTelnet) {
    int caller = -1;
    pid_t door =
        start_on_socket({"--clock-rate", kQuickPauses}, "", &caller);  // auto; a local peer: a bridge
    ASSERT_GT(door, 0);
    std::string seen;
    ASSERT_TRUE(read_until(caller, " 1: ", &seen));
    EXPECT_EQ(seen.find('\xff'), std::string::npos) << "no telnet before the client speaks it";
    // What a client such as inetutils telnet opens with, then a line.
    send(caller, std::string("\xff\xfd\x03\xff\xfb\x18\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 18) +
                     "client line\r\n");
    ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << seen;
    EXPECT_NE(seen.find("\xff\xfb\x01"), std::string::npos) << "our telnet offers follow: IAC WILL ECHO";
    send(caller, std::string("\r\0", 2));
    read_to_end(caller, &seen);
    EXPECT_EQ(wait_exit(door), 0);
    close(caller);
    EXPECT_NE(logged().find("\r\nJOHN Q PUBLIC\r\nclient line\r\n"), std::string::npos) << logged();
}

// The caller's FIN while the door waits in a prompt or a pause ends the
// door within a quarter of a second, with the code of that moment.
TEST_F(ModernCaller, AHangUpEndsTheDoorWithinAQuarterSecondInEveryPause) {
    struct Case {
        const char* where;
        std::string after;  // what the caller has seen when it hangs up
        int exit_code;
    } cases[] = {
        {"at the comment prompt", " 2: ", 157},
        {"in the thank-you pause", "I appreciate your input!\r\n", 157},
        {"in the banner pause", "All Rights Reserved\r\n\r\n", 157},
        {"in the farewell pause", "Returning to Test BBS.\r\n", 0},
    };
    for (const Case& c : cases) {
        int caller = -1;
        pid_t door = start_on_socket({}, "", &caller);
        ASSERT_GT(door, 0);
        std::string seen;
        ASSERT_TRUE(read_until(caller, " 1: ", &seen));
        send(caller, "kept line\r");
        if (c.after != " 2: ") {
            ASSERT_TRUE(read_until(caller, " 2: ", &seen));
            send(caller, "\r");
        }
        ASSERT_TRUE(read_until(caller, c.after, &seen)) << c.where << ": " << seen;
        auto hung_up = Clock::now();
        close(caller);
        EXPECT_EQ(wait_exit(door), c.exit_code) << c.where;
        EXPECT_LT(seconds_since(hung_up), 0.25) << c.where;
        EXPECT_NE(logged().find("\r\nkept line\r\n"), std::string::npos) << c.where;
        std::remove((dir.path() + "/comment.txt").c_str());
    }
}

}  // namespace
}  // namespace quillo_test
