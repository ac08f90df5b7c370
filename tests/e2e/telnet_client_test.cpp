// A caller with a real telnet client in a real terminal: tmux runs telnet
// under luit, which turns the door's code page 437 into the terminal's UTF-8,
// as a BBS caller's terminal program would show it; and under --charset auto,
// PuTTY's plink and telnet in a UTF-8 terminal beside telnet under luit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/drop_files.h"
#include "support/real_process.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

using Clock = std::chrono::steady_clock;

// Two end-to-end tests start the built door in a child process that listens on a local port, and
// call it with a real client inside a private tmux server. They type through that terminal, poll
// its screen for the next prompt, and at the end check the door's exit code and the bytes in
// comment.txt. The order matters: drop files come before the fork, the client starts once the port
// is listening, and the log is read after the door has exited.
class CallerTerminal {
public:
    // The process id in the socket name keeps test programs that run side by side on separate
    // servers. Two of these objects alive in one process would share a server.
    CallerTerminal() : m_tmux("TERM=xterm-256color tmux -L quillo-caller-" + std::to_string(getpid())) {}
    ~CallerTerminal() { run_command(m_tmux + " kill-server 2>/dev/null"); }
    void start(const std::string& command) {
        // The command stands in double quotes in a shell line, so a double quote, dollar sign or
        // backquote in it would be taken by that outer shell.
        run_command(m_tmux + " -f /dev/null new-session -d -x 80 -y 25 \"" + command + "\"");
    }
    std::string screen(bool with_colours = false) {
        return run_command(m_tmux + " capture-pane -p " + (with_colours ? "-e " : "") + "-t 0 2>/dev/null");
    }
    void type(const std::string& keys) { run_command(m_tmux + " send-keys -t 0 " + keys); }
    // Each round runs tmux again and sleeps 20 ms, so text shown only briefly can be missed. With
    // seconds at zero or below it returns false without looking.
    bool wait_for(const std::string& text, double seconds = 10) {
        auto start = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    std::string m_tmux;
};

TEST(TelnetClient, GreetingFileInColourAndBoxDrawingThenAComment) {
    for (const char* program : {"tmux", "telnet", "luit"})
        if (!program_installed(program)) GTEST_SKIP() << program << " is not installed";
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys({{1, "COM1:"}, {5, "38400"}}));
    // A greeting in ANSI colour with code page 437 double-line box drawing.
    dir.write_file("comment",
                   "\x1b[1;33m\xc9\xcd\xcd\xcd\xcd\xcd\xcd\xbb\r\n"
                   "\xba\x1b[1;36mQUILLO\x1b[1;33m\xba\r\n"
                   "\xc8\xcd\xcd\xcd\xcd\xcd\xcd\xbc\r\n");
    int port = 0;
    {
        std::string picked = run_command(
            "python3 -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\",0)); "
            "print(s.getsockname()[1])' 2>/dev/null");
        port = std::atoi(picked.c_str());
    }
    // atoi gives 0 for empty output, so a missing python3 ends up here: process 45000 gets 20000 +
    // 5000 = 25000, and the result stays within 20000 to 39999.
    if (port == 0) port = 20000 + getpid() % 20000;

    pid_t door = fork();
    if (door == 0) {
        close_range(3, ~0U, 0);
        // QUILLO.CNF is a relative name below, so the directory has to change first. _exit leaves
        // without running the test program's own exit handlers in the child.
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        std::string listen = "listen:127.0.0.1:" + std::to_string(port);
        execl(QUILLO_BINARY, QUILLO_BINARY, "--headless", "--telnet", "on", "--com1", listen.c_str(),
              "QUILLO.CNF", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(wait_until_listening(port)) << "the door never listened on " << port;
    CallerTerminal caller;
    // The sleep keeps the pane open after telnet ends; without it the session would close and the
    // farewell could not be read.
    caller.start("luit -encoding CP437 -- telnet 127.0.0.1 " + std::to_string(port) + "; sleep 60");

    ASSERT_TRUE(caller.wait_for("╔══════╗")) << caller.screen();
    std::string screen = caller.screen();
    EXPECT_NE(screen.find("║QUILLO║"), std::string::npos) << screen;
    EXPECT_NE(screen.find("╚══════╝"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Press [Any Key] To Continue"), std::string::npos) << screen;
    std::string coloured = caller.screen(true);
    // tmux writes colours back in sequences of its own, so the greeting's combined 1;33 is looked
    // for as a plain 33.
    EXPECT_NE(coloured.find("\x1b[33m╔"), std::string::npos) << "the box in yellow";
    EXPECT_NE(coloured.find("\x1b[36mQUILLO"), std::string::npos) << "the name in cyan";

    caller.type("Space");
    ASSERT_TRUE(caller.wait_for(" 1:")) << caller.screen();
    caller.type("'Said with a real telnet client' Enter");
    ASSERT_TRUE(caller.wait_for(" 2:")) << caller.screen();
    caller.type("Enter");
    ASSERT_TRUE(caller.wait_for("Returning to Test BBS.", 15)) << caller.screen();

    EXPECT_EQ(wait_exit(door), 0);
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nSaid with a real telnet client\r\n"), std::string::npos)
        << dir.read_file("comment.txt");
}

// --charset auto with the clients callers use, none of which accepts UTF-8
// through CHARSET: the door finds out from the terminal what it shows.
struct AutoCaller {
    const char* name;
    const char* program;
    const char* command;  // PORT stands for the door's port
};

class CharsetAutoCall : public ::testing::TestWithParam<AutoCaller> {};

TEST_P(CharsetAutoCall, TheRulerIsDrawnRightAndCafeIsLoggedInCodePage437) {
    for (const char* program : {"tmux", GetParam().program})
        if (!program_installed(program)) GTEST_SKIP() << program << " is not installed";
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys({{1, "COM1:"}, {5, "38400"}}));  // a caller with graphics
    const int port = free_port();
    pid_t door = fork();
    if (door == 0) {
        close_range(3, ~0U, 0);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        std::string listen = "listen:127.0.0.1:" + std::to_string(port);
        execl(QUILLO_BINARY, QUILLO_BINARY, "--headless", "--telnet", "on", "--charset", "auto", "--com1",
              listen.c_str(), "QUILLO.CNF", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(wait_until_listening(port)) << "the door never listened on " << port;
    std::string command = GetParam().command;
    // The 4 is the length of PORT. A command without that word would make replace throw, since
    // find returns npos.
    command.replace(command.find("PORT"), 4, std::to_string(port));
    CallerTerminal caller;
    caller.start("LANG=C.UTF-8 " + command + "; sleep 60");  // the terminal is UTF-8

    ASSERT_TRUE(caller.wait_for(" 1:")) << caller.screen();
    // Three blanks, ├, six groups of nine dashes and a tick (60 columns), ten dashes and ┤ make 75
    // columns, so the ruler fits on one 80-column row.
    std::string ruler = "   ├";
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 9; ++j) ruler += "─";
        ruler += "┴";
    }
    for (int j = 0; j < 10; ++j) ruler += "─";
    ruler += "┤";
    EXPECT_NE(caller.screen().find(ruler), std::string::npos) << caller.screen();
    // With -l tmux types its argument literally, so Enter needs a call of its own or it would come
    // out as five letters.
    caller.type("-l 'café'");
    caller.type("Enter");
    ASSERT_TRUE(caller.wait_for(" 2:")) << caller.screen();
    caller.type("Enter");
    ASSERT_TRUE(caller.wait_for("Returning to Test BBS.", 15)) << caller.screen();
    EXPECT_EQ(wait_exit(door), 0);
    // In code page 437 é is the single byte 82h; UTF-8 would have left C3h A9h here.
    EXPECT_NE(dir.read_file("comment.txt").find("\r\ncaf\x82\r\n"), std::string::npos)
        << dir.read_file("comment.txt");
}

const AutoCaller kAutoCallers[] = {
    {"PlinkInAUtf8Terminal", "plink", "plink -telnet -P PORT 127.0.0.1"},
    {"TelnetInAUtf8Terminal", "telnet", "telnet 127.0.0.1 PORT"},
    {"TelnetUnderLuitInCodePage437", "luit", "luit -encoding CP437 -- telnet 127.0.0.1 PORT"},
};
INSTANTIATE_TEST_SUITE_P(Clients, CharsetAutoCall, ::testing::ValuesIn(kAutoCallers),
                         [](const ::testing::TestParamInfo<AutoCaller>& param) { return param.param.name; });

}  // namespace
}  // namespace quillo_test
