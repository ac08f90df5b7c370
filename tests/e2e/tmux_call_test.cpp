// The built quillo in a real terminal: tmux runs it on an 80x25 pane, types
// like a sysop would, and reads the pane back.
#include <gtest/gtest.h>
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

class Tmux {
public:
    Tmux() : m_socket("quillo-test-" + std::to_string(getpid())) {}
    ~Tmux() { run_command(tmux() + " kill-server 2>/dev/null"); }
    static bool available() { return program_installed("tmux"); }

    void start(const std::string& directory, const std::string& command) {
        run_command(tmux() + " -f /dev/null new-session -d -x 80 -y 25 -c '" + directory + "' \"" + command +
                    "\"");
    }
    std::string pane() { return run_command(tmux() + " capture-pane -p -t 0 2>/dev/null"); }
    void keys(const std::string& keys) { run_command(tmux() + " send-keys -t 0 " + keys); }
    std::string pane_pid() {
        std::string pid = run_command(tmux() + " display-message -p -t 0 '#{pane_pid}'");
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
        return pid;
    }
    bool wait_for(const std::string& text, double seconds = 10) {
        auto start = std::chrono::steady_clock::now();
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
            if (pane().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    std::string tmux() const { return "TERM=xterm-256color tmux -L " + m_socket; }
    std::string m_socket;
};

bool wait_for_file(const std::string& path, double seconds) {
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        if (access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(TmuxCall, LocalCallInARealTerminal) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf(".", "Tmux BBS", "0", "3", "10"));
    dir.write_file("DOOR.SYS", door_sys());
    Tmux tmux;
    tmux.start(dir.path(), std::string(QUILLO_BINARY) + " QUILLO.CNF; echo \\$? > exit-code");

    ASSERT_TRUE(tmux.wait_for("Enter Your Comment Here (Up to 3 lines)")) << tmux.pane();
    std::string greeting = tmux.pane();
    EXPECT_NE(greeting.find("Greetings John,"), std::string::npos) << greeting;
    EXPECT_NE(greeting.find("Thank you, Fred <<SysOp>>"), std::string::npos);
    EXPECT_NE(greeting.find("├─────────┴"), std::string::npos) << "the ruler in box-drawing characters";

    tmux.keys("'Typed in tmux, wrongx' BSpace ' OK.' Enter");
    ASSERT_TRUE(tmux.wait_for(" 2:")) << tmux.pane();
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("Thank you John!  I appreciate your input!")) << tmux.pane();
    ASSERT_TRUE(tmux.wait_for("Compile Date - 08/26/90")) << tmux.pane();

    ASSERT_TRUE(wait_for_file(dir.path() + "/exit-code", 15));
    EXPECT_EQ(dir.read_file("exit-code"), "0\n");
    std::string log = dir.read_file("comment.txt");
    EXPECT_NE(log.find("\r\nJOHN Q PUBLIC\r\nTyped in tmux, wrong OK.\r\n"), std::string::npos) << log;
    // The terminal is the shell's again: no alternate screen left behind.
    EXPECT_EQ(tmux.pane().find("Greetings John,"), std::string::npos) << tmux.pane();
}

TEST(TmuxCall, TerminateSignalEndsALocalCallCleanly) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys());
    Tmux tmux;
    tmux.start(dir.path(), std::string(QUILLO_BINARY) + " QUILLO.CNF; echo \\$? > exit-code");
    ASSERT_TRUE(tmux.wait_for(" 1:")) << tmux.pane();
    tmux.keys("'logged before the signal' Enter");
    ASSERT_TRUE(tmux.wait_for(" 2:")) << tmux.pane();
    std::string shell_pid = tmux.pane_pid();
    ASSERT_FALSE(shell_pid.empty());
    run_command("pkill -TERM -P " + shell_pid);
    ASSERT_TRUE(wait_for_file(dir.path() + "/exit-code", 10));
    EXPECT_EQ(dir.read_file("exit-code"), "0\n");
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nlogged before the signal\r\n"), std::string::npos);
    // The shell has its terminal back, as it was.
    EXPECT_EQ(tmux.pane().find("Greetings John,"), std::string::npos) << tmux.pane();
    EXPECT_NE(
        run_command("TERM=xterm-256color tmux -L quillo-test-" + std::to_string(getpid()) +
                    " send-keys -t 0 'stty -a | grep -o \"[-]*icanon\" > stty.txt' Enter; sleep 0.3; cat '" +
                    dir.path() + "/stty.txt'"),
        "-icanon\n")
        << "canonical mode is on again";
}

TEST(TmuxCall, StartUpFailureStaysReadable) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    Tmux tmux;
    tmux.start(dir.path(), std::string(QUILLO_BINARY) + " QUILLO.CNF; echo exit=\\$?; sleep 30");
    ASSERT_TRUE(tmux.wait_for("exit=1")) << tmux.pane();
    EXPECT_NE(tmux.pane().find("Could Not Read DOOR.SYS"), std::string::npos) << tmux.pane();
}

// F5: the sysop's own shell on the terminal, in the door's directory; its
// Ctrl-C is the shell's alone, and after exit the door is back, redrawn.
TEST(TmuxCall, DosShellOnTheSysopsTerminal) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys());
    Tmux tmux;
    tmux.start(dir.path(),
               "SHELL=/bin/sh " + std::string(QUILLO_BINARY) + " QUILLO.CNF; echo \\$? > exit-code");
    ASSERT_TRUE(tmux.wait_for(" 1:")) << tmux.pane();
    tmux.keys("'before the shell' F5");
    ASSERT_TRUE(tmux.wait_for("type exit to go back to the door")) << tmux.pane();
    tmux.keys("'pwd > shell-pwd.txt; cd /' Enter");
    ASSERT_TRUE(wait_for_file(dir.path() + "/shell-pwd.txt", 10)) << tmux.pane();
    tmux.keys("C-c");
    tmux.keys("'exit' Enter");
    ASSERT_TRUE(tmux.wait_for("I'm Back!")) << tmux.pane();
    std::string back = tmux.pane();
    EXPECT_NE(back.find("JOHN Q PUBLIC"), std::string::npos) << "the status bar is drawn again\n" << back;
    EXPECT_EQ(back.find("Greetings John,"), std::string::npos) << back;
    ASSERT_TRUE(tmux.wait_for(" 2:")) << tmux.pane();
    tmux.keys("'after the shell' Enter Enter");

    ASSERT_TRUE(wait_for_file(dir.path() + "/exit-code", 15)) << tmux.pane();
    EXPECT_EQ(dir.read_file("exit-code"), "0\n");
    EXPECT_EQ(dir.read_file("shell-pwd.txt"), dir.path() + "\n");
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nbefore the shell\r\nafter the shell\r\n"),
              std::string::npos)
        << dir.read_file("comment.txt");
}

}  // namespace
}  // namespace quillo_test
