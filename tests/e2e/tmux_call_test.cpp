// The built quillo in a real terminal: tmux runs it on an 80x25 pane, types
// like a sysop would, and reads the pane back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/drop_files.h"
#include "support/real_process.h"
#include "support/test_host.h"
#include "support/tmux_panes.h"

namespace quillo_test {
namespace {

// Each test's own tmux server and scratch directory, QUILLO.CNF written.
class TmuxCall : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
        dir.write_file("QUILLO.CNF", quillo_cnf());
    }
    // The door in the window, `settings` before it on its command line;
    // "exit=CODE" shows when it ends, and the window stays a while.
    void start_door(const std::string& settings = "", int rows = 25) {
        tmux.start(dir.path(), settings + QUILLO_BINARY + " QUILLO.CNF; echo exit=\\$?; sleep 30", rows);
    }
    ScratchDirectory dir;
    TmuxSession tmux;
};

TEST_F(TmuxCall, LocalCallInARealTerminal) {
    dir.write_file("QUILLO.CNF", quillo_cnf(".", "Tmux BBS", "0", "3", "10"));
    dir.write_file("DOOR.SYS", door_sys());
    // The shell stays, so that the pane can be read after the door.
    tmux.start(dir.path(), std::string(QUILLO_BINARY) + " QUILLO.CNF; echo \\$? > exit-code; sleep 30");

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
    // The terminal is the shell's again, the door's last screen written on
    // it: the banner and the farewell stay readable above the shell's line.
    ASSERT_TRUE(tmux.wait_for("Returning to Tmux BBS.")) << tmux.pane();
    const std::string after = tmux.pane();
    EXPECT_EQ(after.find("Greetings John,"), std::string::npos) << after;
    EXPECT_NE(after.find("Compile Date - 08/26/90"), std::string::npos) << after;
    EXPECT_NE(after.find("Returning to Tmux BBS."), std::string::npos) << after;
}

// A terminal reports things besides keys: focus changes, the mouse, the
// markers around a paste. None of it is typing; a sequence the terminal cut
// off is dropped, and what comes after it is typed as it is.
TEST_F(TmuxCall, WhatTheTerminalReportsIsNoTypingAndAPasteIsItsText) {
    dir.write_file("DOOR.SYS", door_sys());
    start_door();
    ASSERT_TRUE(tmux.wait_for(" 1:")) << tmux.pane();
    tmux.keys(bytes_as_keys("one \x1b[I\x1b[O\x1b[200~two \x1b[201~\x1b[<0;10;5M\x1b[<0;10;5mthree "));
    tmux.keys(bytes_as_keys("\x1b[1;"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    tmux.keys(bytes_as_keys("four\r"));
    ASSERT_TRUE(tmux.wait_for(" 2:")) << tmux.pane();
    EXPECT_NE(tmux.pane().find(" 1: one two three four\n"), std::string::npos) << tmux.pane();
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("exit=0", 15)) << tmux.pane();
    const std::string log = dir.read_file("comment.txt");
    EXPECT_NE(log.find("\r\nJOHN Q PUBLIC\r\none two three four\r\n"), std::string::npos) << log;
}

TEST_F(TmuxCall, TerminateSignalEndsALocalCallCleanly) {
    dir.write_file("DOOR.SYS", door_sys());
    tmux.start(dir.path(), std::string(QUILLO_BINARY) + " QUILLO.CNF; echo \\$? > exit-code; exec sh");
    ASSERT_TRUE(tmux.wait_for(" 1:")) << tmux.pane();
    tmux.keys("'logged before the signal' Enter");
    ASSERT_TRUE(tmux.wait_for(" 2:")) << tmux.pane();
    std::string shell_pid = tmux.pane_pid();
    ASSERT_FALSE(shell_pid.empty());
    run_command("pkill -TERM -P " + shell_pid);
    ASSERT_TRUE(wait_for_file(dir.path() + "/exit-code", 10));
    EXPECT_EQ(dir.read_file("exit-code"), "0\n");
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nlogged before the signal\r\n"), std::string::npos);
    // The shell has its terminal back, as it was, with the door's last
    // screen written on it.
    ASSERT_TRUE(tmux.wait_for("logged before the signal")) << tmux.pane();
    tmux.keys("'stty -a | grep -o \"[-]*icanon\" > stty.part; mv stty.part stty.txt' Enter");
    ASSERT_TRUE(wait_for_file(dir.path() + "/stty.txt", 10)) << tmux.pane();
    EXPECT_EQ(dir.read_file("stty.txt"), "icanon\n") << "canonical mode is on again";
}

// The caller's time runs out at the first prompt: what the door said last
// stays on the sysop's terminal after it has ended, as on a PC's screen.
TEST_F(TmuxCall, TheLastWordsStayReadableAfterTheDoorEnds) {
    dir.write_file("DOOR.SYS", door_sys({{18, "0"}, {19, "0"}}));
    start_door();
    ASSERT_TRUE(tmux.wait_for("exit=0")) << tmux.pane();
    const std::string pane = tmux.pane();
    const size_t expired = pane.find("Your Time Has Expired!");
    const size_t farewell = pane.find("Returning to Test BBS.");
    const size_t bar = pane.find("[End]=Keys");
    ASSERT_NE(expired, std::string::npos) << pane;
    ASSERT_NE(farewell, std::string::npos) << pane;
    ASSERT_NE(bar, std::string::npos) << pane;
    EXPECT_LT(expired, farewell);
    EXPECT_LT(farewell, bar);
    EXPECT_LT(bar, pane.find("exit=0")) << "written before the shell's next line\n" << pane;
}

// Terminals without an alternate screen (a BBS machine's own text console
// among them) keep the last screen as an xterm does: the banner, the
// farewell and both rows of the status bar, then the shell's next line.
TEST_F(TmuxCall, TheLastScreenStaysOnEveryTerminal) {
    struct Window {
        const char* term;
        ScratchDirectory node;  // a caller new to the door each time
        TmuxSession tmux;
    };
    std::vector<std::unique_ptr<Window>> windows;
    for (const char* term : {"xterm", "vt100", "vt220", "ansi", "linux"}) {
        windows.push_back(std::make_unique<Window>());
        Window& window = *windows.back();
        window.term = term;
        window.node.write_file("QUILLO.CNF", quillo_cnf());
        window.node.write_file("DOOR.SYS", door_sys());
        window.tmux.start(window.node.path(), std::string("TERM=") + term + " " + QUILLO_BINARY +
                                                  " QUILLO.CNF; echo exit=\\$?; sleep 30");
    }
    for (auto& window : windows) {
        ASSERT_TRUE(window->tmux.wait_for(" 1:")) << window->term << "\n" << window->tmux.pane();
        window->tmux.keys("'left on the screen' Enter");
    }
    for (auto& window : windows) {
        ASSERT_TRUE(window->tmux.wait_for(" 2:")) << window->term << "\n" << window->tmux.pane();
        window->tmux.keys("Enter");
    }
    for (auto& window : windows) {
        SCOPED_TRACE(window->term);
        ASSERT_TRUE(window->tmux.wait_for("exit=0", 15)) << window->tmux.pane();
        const std::string pane = window->tmux.pane();
        const size_t banner = pane.find("Compile Date - 08/26/90");
        const size_t farewell = pane.find("Returning to Test BBS.");
        const size_t caller = pane.find(" 1 (Local) JOHN Q PUBLIC");
        const size_t keys = pane.find("[End]=Keys");
        const size_t prompt = pane.find("exit=0");
        ASSERT_NE(banner, std::string::npos) << pane;
        ASSERT_NE(farewell, std::string::npos) << pane;
        ASSERT_NE(caller, std::string::npos) << pane;
        ASSERT_NE(keys, std::string::npos) << "the status bar is not overwritten\n" << pane;
        EXPECT_LT(banner, farewell) << pane;
        EXPECT_LT(farewell, caller) << pane;
        EXPECT_LT(caller, keys) << pane;
        EXPECT_LT(keys, prompt) << "the shell's line comes after the last screen\n" << pane;
        EXPECT_EQ(pane.find("$<"), std::string::npos) << "no padding written as text\n" << pane;
        EXPECT_NE(window->node.read_file("comment.txt").find("\r\nleft on the screen\r\n"),
                  std::string::npos);
    }
}

// The commonest default size: the prompt and both rows of the status bar are
// in view, the bar on the window's last two rows, and a note says why a row
// is missing.
TEST_F(TmuxCall, ATwentyFourRowWindowShowsThePromptAndTheBar) {
    dir.write_file("DOOR.SYS", door_sys());
    start_door("", 24);
    ASSERT_TRUE(tmux.wait_for("24 rows here")) << tmux.pane();
    ASSERT_TRUE(tmux.wait_for(" 1:")) << tmux.pane();
    tmux.keys("'typed on 24 rows' Enter");
    ASSERT_TRUE(tmux.wait_for(" 2:")) << tmux.pane();
    const std::string pane = tmux.pane();
    EXPECT_NE(pane.find("Enter Your Comment Here"), std::string::npos) << pane;
    EXPECT_NE(pane.find(" 1: typed on 24 rows"), std::string::npos) << pane;
    std::vector<std::string> rows;
    for (size_t start = 0; start < pane.size();) {
        const size_t end = pane.find('\n', start);
        rows.push_back(pane.substr(start, end - start));
        start = end == std::string::npos ? pane.size() : end + 1;
    }
    ASSERT_EQ(rows.size(), 24u) << pane;
    EXPECT_NE(rows[22].find("JOHN Q PUBLIC"), std::string::npos) << pane;
    EXPECT_NE(rows[23].find("[End]=Keys"), std::string::npos) << pane;
    tmux.keys("Enter");
    ASSERT_TRUE(tmux.wait_for("exit=0", 15)) << tmux.pane();
    EXPECT_NE(dir.read_file("comment.txt").find("\r\ntyped on 24 rows\r\n"), std::string::npos);
}

// A resize changes nothing on the door's screen; the whole of it, the status
// bar included, is drawn again at once, without a key. Too small, a message
// points to the monitor.
TEST_F(TmuxCall, AResizeDrawsTheWholeScreenAgain) {
    dir.write_file("DOOR.SYS", door_sys());
    start_door();
    ASSERT_TRUE(tmux.wait_for(" 1:")) << tmux.pane();
    ASSERT_TRUE(tmux.wait_for("[End]=Keys")) << tmux.pane();
    tmux.resize(60, 20);
    ASSERT_TRUE(tmux.wait_for("quillo monitor")) << tmux.pane();
    tmux.resize(80, 25);
    ASSERT_TRUE(tmux.wait_for("[End]=Keys")) << tmux.pane();
    const std::string pane = tmux.pane();
    EXPECT_NE(pane.find("JOHN Q PUBLIC"), std::string::npos) << pane;
    EXPECT_NE(pane.find("Enter Your Comment Here"), std::string::npos) << pane;
    EXPECT_EQ(pane.find("quillo monitor"), std::string::npos) << pane;
}

// A terminal type this system does not know is drawn as an xterm; the sysop
// is told so, and the keys work.
TEST_F(TmuxCall, AnUnknownTermIsDrawnAsXterm) {
    dir.write_file("DOOR.SYS", door_sys());
    start_door("TERM=no-such-terminal ");
    ASSERT_TRUE(tmux.wait_for(" 1:")) << tmux.pane();
    EXPECT_NE(tmux.pane().find("[End]=Keys"), std::string::npos) << tmux.pane();
    tmux.keys("'unknown type' Enter Enter");
    ASSERT_TRUE(tmux.wait_for("exit=0", 15)) << tmux.pane();
    EXPECT_NE(tmux.history().find("TERM=no-such-terminal is not a terminal type known here"),
              std::string::npos)
        << tmux.history();
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nunknown type\r\n"), std::string::npos);
}

// The sysop's window is killed during chat with a caller on a socket: the
// door stops drawing, uses no processor, ends the chat and goes on serving
// the caller to the end.
TEST_F(TmuxCall, AWindowKilledDuringChatLeavesTheCallerServed) {
    dir.write_file("DOOR.SYS", door_sys({{1, "COM1:"}, {5, "38400"}}));
    const int port = free_port();
    // The shell outlives its window, to tell the door's exit code.
    tmux.start(dir.path(), "trap '' HUP; " + std::string(QUILLO_BINARY) + " --com1 listen:127.0.0.1:" +
                               std::to_string(port) + " QUILLO.CNF; echo \\$? > exit-code");
    const int caller = connect_with_retry(port);
    ASSERT_GE(caller, 0);
    std::string seen;
    ASSERT_TRUE(read_until(caller, " 1: ", &seen)) << seen;
    ASSERT_TRUE(tmux.wait_for(" 1:")) << tmux.pane();
    const std::string shell = tmux.pane_pid();
    const std::string door_pid = run_command("pgrep -P " + shell);
    ASSERT_FALSE(door_pid.empty());
    const pid_t door = static_cast<pid_t>(std::stol(door_pid));
    // A door that fails here must not spin on after the test.
    struct KillAtEnd {
        pid_t pid;
        ~KillAtEnd() { kill(pid, SIGKILL); }
    } guard{door};
    const std::string first = "before the chat";
    ASSERT_EQ(write(caller, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    ASSERT_TRUE(read_until(caller, first, &seen)) << seen;
    tmux.keys("F10");
    ASSERT_TRUE(read_until(caller, "Hi, This Is Fred", &seen)) << seen;

    tmux.kill_window();
    const double before = cpu_seconds(door);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpu_seconds(door) - before, 0.05) << "the door spins";

    ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << seen;
    const std::string line = "after the window went\r\r";
    ASSERT_EQ(write(caller, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    read_to_end(caller, &seen);
    close(caller);
    EXPECT_NE(seen.find("Returning to Test BBS."), std::string::npos) << seen;
    ASSERT_TRUE(wait_for_file(dir.path() + "/exit-code", 15));
    EXPECT_EQ(dir.read_file("exit-code"), "0\n");
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nbefore the chat\r\nafter the window went\r\n"),
              std::string::npos)
        << dir.read_file("comment.txt");
}

// A terminal that cannot place the cursor is not drawn on; the sysop is told
// why, and that keys typed there are not read.
TEST_F(TmuxCall, ATerminalThatCannotBeDrawnOnSaysWhy) {
    dir.write_file("DOOR.SYS", door_sys());
    start_door("TERM=dumb ");
    ASSERT_TRUE(tmux.wait_for("shows it on another terminal", 10, true)) << tmux.history();
    const std::string pane = tmux.history();
    EXPECT_NE(pane.find("Keys typed here do not reach the door"), std::string::npos) << pane;
    EXPECT_NE(pane.find("TERM=dumb cannot place the cursor"), std::string::npos) << pane;
    EXPECT_NE(pane.find("quillo monitor"), std::string::npos) << pane;
    run_command("pkill -TERM -P " + tmux.pane_pid());
    ASSERT_TRUE(tmux.wait_for("exit=0")) << tmux.pane();
}

TEST_F(TmuxCall, StartUpFailureStaysReadable) {
    start_door();
    ASSERT_TRUE(tmux.wait_for("exit=1")) << tmux.pane();
    EXPECT_NE(tmux.pane().find("Could Not Read DOOR.SYS"), std::string::npos) << tmux.pane();
}

// F5: the sysop's own shell on the terminal, in the door's directory; its
// Ctrl-C is the shell's alone, and after exit the door is back, redrawn.
TEST_F(TmuxCall, DosShellOnTheSysopsTerminal) {
    dir.write_file("DOOR.SYS", door_sys());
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
