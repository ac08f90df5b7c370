// The sysop's console of a node with no terminal of its own: the built quillo
// runs headless with its caller on a TCP socket, and quillo monitor, in tmux
// windows, watches it, chats with the caller, runs the shell and detaches.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/node_socket/socket_folder.h"
#include "support/drop_files.h"
#include "support/real_process.h"
#include "support/test_host.h"
#include "support/tmux_panes.h"

namespace quillo_test {
namespace {

void send(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool wait_for_path(const std::string& path, bool present, double seconds = 10) {
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        if ((access(path.c_str(), F_OK) == 0) == present) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool door_answers(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

class MonitorCall : public ::testing::Test {
protected:
    // The BBS keeps node 3's drop file in DIR/node3, as a BBS does: the BBS
    // the console tells is DIR.
    MonitorCall() : socket_dir(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/quillo") {
        dir.write_file("QUILLO.CNF", quillo_cnf(".", "Test BBS", "0", "4", "10"));
        mkdir((dir.path() + "/node3").c_str(), 0755);
        dir.write_file("node3/DOOR.SYS", door_sys({{1, "COM1:"}, {4, "3"}, {5, "38400"}}));
    }
    std::string drop_dir() const { return dir.path() + "/node3"; }
    // The door on node 3, headless, its caller connected and at line 1.
    void start_door(std::vector<std::string> options = {}) {
        int port = free_port();
        for (const char* option : {"--headless", "--telnet", "off", "--drop-dir"}) options.push_back(option);
        options.push_back(drop_dir());
        options.push_back("--com1");
        options.push_back("listen:127.0.0.1:" + std::to_string(port));
        door = start_quillo(dir.path(), options);
        caller = connect_with_retry(port);
        ASSERT_GE(caller, 0);
        ASSERT_TRUE(read_until(caller, " 1: ", &seen)) << seen;
        ASSERT_TRUE(wait_for_path(socket(), true)) << "the console socket " << socket();
    }
    std::string socket() const { return host::node_socket::socket_path(socket_dir, dir.path(), 3); }
    std::string monitor() const { return std::string(QUILLO_BINARY) + " monitor"; }
    ~MonitorCall() override {
        if (caller >= 0) close(caller);
        if (door > 0) wait_exit(door, 5);
    }

    ScratchDirectory dir;
    std::string socket_dir;
    pid_t door = -1;
    int caller = -1;
    std::string seen;
};

TEST_F(MonitorCall, WatchChatDetachAndTheEndOfTheCall) {
    if (!TmuxPanes::available()) GTEST_SKIP() << "tmux is not installed";
    start_door();
    struct stat info {};
    ASSERT_EQ(stat(socket_dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder is the door's user's alone";
    ASSERT_EQ(lstat(socket().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    TmuxPanes tmux;
    tmux.start("first", dir.path(), monitor());  // the only node running: no number needed
    ASSERT_TRUE(tmux.wait_for("first", "Ctrl-] detaches")) << tmux.pane("first");
    ASSERT_TRUE(tmux.wait_for("first", "Greetings John,")) << tmux.pane("first");
    ASSERT_TRUE(tmux.wait_for("first", " 3 (38400) JOHN Q PUBLIC")) << "the status bar\n"
                                                                    << tmux.pane("first");

    send(caller, "first line\r");
    ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << seen;
    send(caller, "second");
    ASSERT_TRUE(tmux.wait_for("first", " 2: second")) << tmux.pane("first");

    // F10 on the monitor is the sysop's chat, on both sides.
    tmux.keys("first", "F10");
    ASSERT_TRUE(read_until(caller, "Hi, This Is Fred", &seen)) << seen;
    ASSERT_TRUE(tmux.wait_for("first", "Hi, This Is Fred")) << tmux.pane("first");
    std::string list = run_command(monitor() + " --list");
    EXPECT_NE(list.find("JOHN Q PUBLIC                0 min  60 min  chat           " + dir.path() + "\n"),
              std::string::npos)
        << list;
    send(caller, "hello sysop ");
    ASSERT_TRUE(tmux.wait_for("first", "hello sysop")) << tmux.pane("first");
    tmux.keys("first", "'hi caller'");
    ASSERT_TRUE(read_until(caller, "hi caller", &seen)) << seen;
    ASSERT_TRUE(tmux.wait_for("first", "hello sysop hi caller")) << tmux.pane("first");

    // A second monitor attached in the middle sees the screen as it is now.
    tmux.start("second", dir.path(), monitor() + " 3");
    ASSERT_TRUE(tmux.wait_for("second", "hello sysop hi caller")) << tmux.pane("second");
    EXPECT_NE(tmux.pane("second").find(" 2: second"), std::string::npos) << tmux.pane("second");

    tmux.keys("first", "Escape");  // the chat ends and line 2 with it
    ASSERT_TRUE(read_until(caller, " 3: ", &seen)) << seen;
    ASSERT_TRUE(tmux.wait_for("second", "\n 3:")) << tmux.pane("second");

    // Ctrl-] detaches the first monitor; the door goes on.
    tmux.keys("first", "C-]");
    ASSERT_TRUE(tmux.wait_for("first", "exit=0")) << tmux.pane("first");
    EXPECT_NE(tmux.pane("first").find("detached from node 3; the door runs on"), std::string::npos)
        << tmux.pane("first");
    send(caller, "third line\r");
    ASSERT_TRUE(read_until(caller, " 4: ", &seen)) << seen;
    ASSERT_TRUE(tmux.wait_for("second", "third line")) << tmux.pane("second");

    // The caller finishes: the monitor left is told how the call ended.
    send(caller, "\r");
    read_to_end(caller, &seen);
    EXPECT_EQ(wait_exit(door), 0);
    door = -1;
    ASSERT_TRUE(tmux.wait_for("second", "exit=0")) << tmux.pane("second");
    EXPECT_NE(tmux.pane("second").find("node 3: the call has ended: the door finished (exit code 0)"),
              std::string::npos)
        << tmux.pane("second");
    EXPECT_NE(tmux.pane("second").find("Returning to Test BBS."), std::string::npos)
        << "the door's last words stay on the monitor's terminal\n"
        << tmux.pane("second");
    EXPECT_FALSE(wait_for_path(socket(), true, 0.1)) << "the socket is gone with the door";
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nfirst line\r\nsecond\r\nthird line\r\n"),
              std::string::npos)
        << dir.read_file("comment.txt");
    EXPECT_EQ(seen.find("Ctrl-]"), std::string::npos) << "nothing of the monitor reaches the caller";
}

TEST_F(MonitorCall, AMonitorKilledMidChatLeavesTheDoorRunning) {
    if (!TmuxPanes::available()) GTEST_SKIP() << "tmux is not installed";
    start_door();
    send(caller, "before");
    TmuxPanes tmux;
    tmux.start("watch", dir.path(), monitor() + " 3");
    ASSERT_TRUE(tmux.wait_for("watch", " 1: before")) << tmux.pane("watch");
    tmux.keys("watch", "F10");
    ASSERT_TRUE(read_until(caller, "Hi, This Is Fred", &seen)) << seen;
    std::string pid = tmux.command_pid("watch");
    ASSERT_FALSE(pid.empty());
    kill(std::stoi(pid), SIGKILL);
    ASSERT_TRUE(tmux.wait_for("watch", "exit=137")) << tmux.pane("watch");

    // The chat goes on with the caller alone, who ends it with Ctrl-X.
    send(caller, "anyone there");
    ASSERT_TRUE(read_until(caller, "anyone there", &seen)) << seen;
    send(caller, "\x18");
    ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << seen;
    send(caller, "\r");
    read_to_end(caller, &seen);
    EXPECT_EQ(wait_exit(door), 0);
    door = -1;
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nbefore\r\n"), std::string::npos)
        << dir.read_file("comment.txt");
}

// F5 on a monitor: the sysop's shell runs in the monitor's terminal, in the
// door's directory; the caller sees only the door's own words.
// What the monitor's terminal reports besides keys (focus, the mouse, paste
// markers, a sequence cut off) never reaches the chat; a paste does, as text.
TEST_F(MonitorCall, WhatTheMonitorsTerminalReportsIsNoTypingInAChat) {
    if (!TmuxPanes::available()) GTEST_SKIP() << "tmux is not installed";
    start_door();
    TmuxPanes tmux;
    tmux.start("watch", dir.path(), monitor() + " 3");
    ASSERT_TRUE(tmux.wait_for("watch", "Greetings John,")) << tmux.pane("watch");
    tmux.keys("watch", "F10");
    ASSERT_TRUE(read_until(caller, "Hi, This Is Fred", &seen)) << seen;
    const size_t chat_start = seen.size();
    tmux.keys("watch", bytes_as_keys("one \x1b[I\x1b[O\x1b[200~two \x1b[201~\x1b[<0;10;5Mthree "));
    tmux.keys("watch", bytes_as_keys("\x1b[1;"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    tmux.keys("watch", bytes_as_keys("four."));
    ASSERT_TRUE(read_until(caller, "four.", &seen)) << seen;
    // The chat's colour comes again with each burst of the sysop's typing.
    const std::string typed = std::regex_replace(seen.substr(chat_start), std::regex("\x1b\\[[0-9;]*m"), "");
    EXPECT_NE(typed.find("one two three four."), std::string::npos) << typed;
    ASSERT_TRUE(tmux.wait_for("watch", "one two three four.")) << tmux.pane("watch");
    tmux.keys("watch", "Escape");  // the chat ends, and the empty first line the call
    read_to_end(caller, &seen);
    EXPECT_EQ(wait_exit(door), 0);
    door = -1;
    ASSERT_TRUE(tmux.wait_for("watch", "exit=0")) << tmux.pane("watch");
}

TEST_F(MonitorCall, DosShellRunsInTheMonitorsTerminal) {
    if (!TmuxPanes::available()) GTEST_SKIP() << "tmux is not installed";
    start_door();
    TmuxPanes tmux;
    tmux.start("watch", "/", "SHELL=/bin/sh " + monitor() + " 3");
    send(caller, "before");
    ASSERT_TRUE(tmux.wait_for("watch", " 1: before")) << tmux.pane("watch");
    tmux.keys("watch", "F5");
    ASSERT_TRUE(read_until(caller, "Fred Has Exited To Dos, Please Wait ...", &seen)) << seen;
    ASSERT_TRUE(tmux.wait_for("watch", "type exit to go back to the door")) << tmux.pane("watch");
    send(caller, " typed meanwhile");  // kept for the door, which is in its shell call
    tmux.keys("watch", "'pwd > shell-pwd.txt' Enter");
    ASSERT_TRUE(wait_for_path(dir.path() + "/shell-pwd.txt", true)) << tmux.pane("watch");
    tmux.keys("watch", "'exit' Enter");
    ASSERT_TRUE(read_until(caller, "I'm Back!", &seen)) << seen;
    ASSERT_TRUE(tmux.wait_for("watch", "I'm Back!")) << tmux.pane("watch");
    EXPECT_NE(tmux.pane("watch").find("JOHN Q PUBLIC"), std::string::npos) << tmux.pane("watch");
    // The F5 ended line 1 as any hot key that ends a wait; the bytes the
    // caller sent meanwhile are the next line.
    ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << seen;
    ASSERT_TRUE(read_until(caller, "typed meanwhile", &seen)) << seen;
    send(caller, "\r\r");
    read_to_end(caller, &seen);
    EXPECT_EQ(wait_exit(door), 0);
    door = -1;
    EXPECT_EQ(dir.read_file("shell-pwd.txt"), dir.path() + "\n");
    EXPECT_EQ(seen.find("type exit"), std::string::npos) << "the shell is never on the caller's line";
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nbefore\r\n typed meanwhile\r\n"), std::string::npos)
        << dir.read_file("comment.txt");
}

// --console on beside the door's own terminal: both sysops type on the node,
// and each F5 opens the shell where its key was pressed.
TEST_F(MonitorCall, ConsoleBesideALocalTerminalRoutesEachF5ToItsOwnTerminal) {
    if (!TmuxPanes::available()) GTEST_SKIP() << "tmux is not installed";
    dir.write_file("node3/DOOR.SYS", door_sys({{4, "3"}}));  // a local call on node 3
    TmuxPanes tmux;
    tmux.start("door", dir.path(),
               "SHELL=/bin/sh " + std::string(QUILLO_BINARY) + " --console on --drop-dir " + drop_dir() +
                   " QUILLO.CNF");
    ASSERT_TRUE(tmux.wait_for("door", " 1:")) << tmux.pane("door");
    ASSERT_TRUE(wait_for_path(socket(), true)) << socket();
    tmux.start("watch", "/", "SHELL=/bin/sh " + monitor() + " 3");
    ASSERT_TRUE(tmux.wait_for("watch", "Greetings John,")) << tmux.pane("watch");

    tmux.keys("watch", "'from the monitor'");
    ASSERT_TRUE(tmux.wait_for("door", " 1: from the monitor")) << tmux.pane("door");
    tmux.keys("door", "' and the door'");
    ASSERT_TRUE(tmux.wait_for("watch", " 1: from the monitor and the door")) << tmux.pane("watch");

    tmux.keys("door", "F5");
    ASSERT_TRUE(tmux.wait_for("door", "type exit to go back to the door")) << tmux.pane("door");
    EXPECT_EQ(tmux.pane("watch").find("type exit"), std::string::npos) << tmux.pane("watch");
    tmux.keys("door", "'exit' Enter");
    ASSERT_TRUE(tmux.wait_for("door", "I'm Back!")) << tmux.pane("door");
    ASSERT_TRUE(tmux.wait_for("watch", "I'm Back!")) << tmux.pane("watch");

    tmux.keys("watch", "F5");
    ASSERT_TRUE(tmux.wait_for("watch", "type exit to go back to the door")) << tmux.pane("watch");
    EXPECT_NE(tmux.pane("door").find("Has Exited To Dos"), std::string::npos) << tmux.pane("door");
    EXPECT_EQ(tmux.pane("door").find("type exit"), std::string::npos)
        << "the door's terminal keeps the screen\n"
        << tmux.pane("door");
    tmux.keys("watch", "'exit' Enter");
    ASSERT_TRUE(tmux.wait_for("door", "I'm Back!")) << tmux.pane("door");
    tmux.keys("door", "Enter Enter");
    ASSERT_TRUE(tmux.wait_for("door", "exit=0", 15)) << tmux.pane("door");
    ASSERT_TRUE(tmux.wait_for("watch", "exit=0")) << tmux.pane("watch");
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nfrom the monitor and the door\r\n"), std::string::npos)
        << dir.read_file("comment.txt");
}

TEST_F(MonitorCall, ListShowsTheRunningNodes) {
    start_door();
    send(caller, "xy\r");
    ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << seen;
    std::string list = run_command(monitor() + " --list");
    EXPECT_NE(list.find("NODE  CALLER"), std::string::npos) << list;
    EXPECT_NE(list.find("NODE  CALLER                     ONLINE    LEFT  DOING          BBS\n"),
              std::string::npos)
        << list;
    EXPECT_NE(
        list.find("   3  JOHN Q PUBLIC                0 min  60 min  comment entry  " + dir.path() + "\n"),
        std::string::npos)
        << list;
}

// A door killed outright leaves its socket behind: the listing removes it
// (it is the sysop's own), and the next door on the node, finding nobody
// answering where one is left, takes the path over.
TEST_F(MonitorCall, StaleSocketIsReplacedAndALiveOneIsLeftAlone) {
    for (bool listed : {true, false}) {
        start_door();
        kill(door, SIGKILL);
        EXPECT_EQ(wait_exit(door), -1) << "killed by a signal";
        door = -1;
        close(caller);
        caller = -1;
        ASSERT_TRUE(wait_for_path(socket(), true, 0.1)) << "SIGKILL leaves the socket";
        if (!listed) break;
        std::string list = run_command(monitor() + " --list");
        EXPECT_EQ(
            list.rfind("No node is running (no console sockets in " + socket_dir + ").\nRemoved " + socket() +
                           ", left behind by node 3's door, which ended without removing it (killed, or "
                           "the machine went down).\n",
                       0),
            0u)
            << list;
        EXPECT_NE(access(socket().c_str(), F_OK), 0) << "removed";
        seen.clear();
    }

    seen.clear();
    start_door();
    // The socket file was there all along: the new door's is the one that answers.
    bool answers = false;
    for (int i = 0; i < 500 && !answers; ++i) {
        answers = door_answers(socket());
        if (!answers) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(answers) << "a new socket in the old one's place";
    std::string list = run_command(monitor() + " --list");
    EXPECT_NE(list.find("   3  JOHN Q PUBLIC"), std::string::npos) << list;
    // A second door for the same BBS's node 3 meanwhile runs without a
    // console and says why (its drop file in a folder of node 3's, so that
    // it makes a local call).
    ScratchDirectory other;
    other.write_file("QUILLO.CNF", quillo_cnf());
    mkdir((drop_dir() + "/again").c_str(), 0755);
    dir.write_file("node3/again/DOOR.SYS", door_sys({{4, "3"}}));
    std::string said = run_command("cd '" + other.path() + "' && " + QUILLO_BINARY +
                                   " --headless --clock-rate 200 --drop-dir " + drop_dir() +
                                   "/again QUILLO.CNF 2>&1 >/dev/null");
    EXPECT_NE(said.find("quillo: no console for node 3: another door is serving node 3 of the BBS in " +
                        dir.path() + " on " + socket()),
              std::string::npos)
        << said;
    EXPECT_TRUE(wait_for_path(socket(), true, 0.1)) << "the live door's socket stays";
    send(caller, "\r");
    read_to_end(caller, &seen);
    EXPECT_EQ(wait_exit(door), 0);
    door = -1;
}

TEST_F(MonitorCall, FatalSignalRemovesTheSocket) {
    start_door();
    kill(door, SIGABRT);  // SIGQUIT, like SIGINT, is ignored by the door
    wait_exit(door);
    door = -1;
    EXPECT_TRUE(wait_for_path(socket(), false, 5)) << socket();
}

// Connections to the console socket the door cannot serve cost it a message
// each, not the caller's comment: a few monitors are served, the rest are
// told why and closed, and the door waits without using the processor, also
// with few descriptors to spare (ulimit -n lowered under the running door).
TEST_F(MonitorCall, ManyConnectionsCostAMessageNotTheCallersComment) {
    struct Case {
        rlim_t descriptors;  // the door's ulimit -n
        const char* turned_away;
        const char* logged;  // "": nothing
    };
    for (const Case& c : {
             // Without a cap this many would take the door's last descriptor.
             Case{64, "node 3 has 8 monitors watching, as many as a door serves; detach one first", ""},
             Case{24,
                  "node 3 cannot take a monitor now: the door keeps its last descriptors (of 24) for the "
                  "caller's files",
                  "node 3: a monitor was turned away: the door keeps its last 16 descriptors (of 24, ulimit "
                  "-n) "
                  "for its files; the caller is served on"},
         }) {
        SCOPED_TRACE(c.descriptors);
        run_command("rm -f '" + dir.path() + "/comment.txt' '" + dir.path() + "/sysop.log'");
        seen.clear();
        start_door({"--log", dir.path() + "/sysop.log"});
        rlimit limit{};
        ASSERT_EQ(prlimit(door, RLIMIT_NOFILE, nullptr, &limit), 0);
        limit.rlim_cur = c.descriptors;
        ASSERT_EQ(prlimit(door, RLIMIT_NOFILE, &limit, nullptr), 0);
        std::vector<int> connections;
        for (int i = 0; i < 300; ++i) {
            int fd = host::node_socket::connect_socket(socket());
            ASSERT_GE(fd, 0) << i << ": " << std::strerror(errno);
            connections.push_back(fd);
        }
        // Every connection is answered: watched (sent the screen), or told
        // why not and closed.
        size_t served = 0;
        size_t turned_away = 0;
        for (int fd : connections) {
            std::string said;
            if (read_until(fd, c.turned_away, &said, 0.5))
                ++turned_away;
            else if (said.size() > 4000)
                ++served;
        }
        EXPECT_EQ(turned_away + served, connections.size());
        EXPECT_LE(served, 8u);
        EXPECT_GE(turned_away, connections.size() - 8);
        const double before = cpu_seconds(door);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double used = cpu_seconds(door) - before;
        ::testing::Test::RecordProperty("cpu_seconds_in_a_second_with_300_connections", std::to_string(used));
        EXPECT_LT(used, 0.05) << "the door spins";

        send(caller, "hello world\r\r");
        read_to_end(caller, &seen);
        EXPECT_EQ(wait_exit(door), 0);
        door = -1;
        close(caller);
        caller = -1;
        for (int fd : connections) close(fd);
        EXPECT_NE(dir.read_file("comment.txt").find("\r\nhello world\r\n"), std::string::npos)
            << dir.read_file("comment.txt");
        const std::string log = dir.read_file("sysop.log");
        EXPECT_NE(log.find("1 line logged to comment.txt"), std::string::npos) << log;
        if (*c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
            EXPECT_EQ(log.find(c.logged), log.rfind(c.logged)) << "told once\n" << log;
            EXPECT_EQ(log.find("node 3: node 3:"), std::string::npos) << "one prefix\n" << log;
        } else {
            EXPECT_EQ(log.find("monitor"), std::string::npos) << log;
        }
    }
}

// Two BBSes run by one user, each with a node 1: both have a console, the
// list says which BBS each node is of, and the monitor says what to type
// where a number alone does not tell them apart.
TEST_F(MonitorCall, TwoBbsesNodesOfOneNumberAreToldApart) {
    struct Door {
        std::string bbs;
        int node;
        pid_t pid = -1;
        int caller = -1;
    };
    std::vector<Door> doors = {
        {dir.path() + "/alpha", 1}, {dir.path() + "/beta", 1}, {dir.path() + "/alpha", 2}};
    for (Door& each : doors) {
        const std::string drop = each.bbs + "/node" + std::to_string(each.node);
        run_command("mkdir -p '" + drop + "'");
        const std::string caller_name = each.bbs == doors[1].bbs ? "JANE BETA" : "JOHN ALPHA";
        dir.write_file(drop.substr(dir.path().size() + 1) + "/DOOR.SYS",
                       door_sys({{1, "COM1:"}, {4, std::to_string(each.node)}, {10, caller_name}}));
        const int port = free_port();
        each.pid = start_quillo(dir.path(), {"--headless", "--telnet", "off", "--drop-dir", drop, "--com1",
                                             "listen:127.0.0.1:" + std::to_string(port)});
        each.caller = connect_with_retry(port);
        ASSERT_GE(each.caller, 0);
        std::string greeting;
        ASSERT_TRUE(read_until(each.caller, " 1: ", &greeting)) << greeting;
    }
    const std::string alpha = dir.path() + "/alpha";
    const std::string beta = dir.path() + "/beta";
    ASSERT_TRUE(wait_until([&] { return host::node_socket::socket_files(socket_dir).size() == 3; }, 10));

    const std::string list = run_command(monitor() + " --list");
    EXPECT_NE(list.find("   1  JOHN ALPHA                   0 min  60 min  comment entry  " + alpha + "\n"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("   1  JANE BETA                    0 min  60 min  comment entry  " + beta + "\n"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("   2  JOHN ALPHA                   0 min  60 min  comment entry  " + alpha + "\n"),
              std::string::npos)
        << list;

    struct Case {
        std::string args;
        std::string said;
        int exit_code;
    };
    const std::string both = alpha + ", " + beta;
    const std::string all_three = "1 of " + alpha + ", 1 of " + beta + ", 2 of " + alpha;
    // Without a terminal the monitor stops once it has found and greeted
    // its node: what it says shows which it chose.
    for (const Case& c : {
             Case{"1",
                  "quillo monitor: node 1 runs on 2 BBSes here (" + both +
                      "): name one, as in quillo monitor --bbs alpha 1, quillo monitor --bbs beta 1\n",
                  2},
             Case{"--bbs beta 1", "quillo monitor: watching node 1 of the BBS in " + beta + ";", 1},
             Case{"--bbs " + alpha + " 1", "quillo monitor: watching node 1 of the BBS in " + alpha + ";", 1},
             Case{"2", "quillo monitor: watching node 2 of the BBS in " + alpha + ";", 1},
             Case{"--bbs beta 2",
                  "quillo monitor: no door is serving node 2 (no console socket for it in " + socket_dir +
                      " for the BBS beta)\n",
                  1},
             Case{"",
                  "quillo monitor: several nodes are running (" + all_three +
                      "): name one, as in quillo monitor --bbs alpha 1, quillo monitor --bbs beta 1, quillo "
                      "monitor --bbs alpha 2\n",
                  2},
         }) {
        std::string said = run_command("setsid -w " + monitor() + " " + c.args + " 2>&1; echo exit=$?");
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << c.args << ": " << said;
        EXPECT_NE(said.find("exit=" + std::to_string(c.exit_code) + "\n"), std::string::npos)
            << c.args << ": " << said;
    }
    // An Enter alone in a door's first half second is the BBS menu's, which
    // the door drops; this one ends the comment entry.
    usleep(600'000);
    for (Door& each : doors) send(each.caller, "\r");
    for (Door& each : doors) {
        std::string rest;
        read_to_end(each.caller, &rest);
        close(each.caller);
        EXPECT_EQ(wait_exit(each.pid), 0);
    }
}

// A terminal too small for the screen points to quillo monitor; with
// --console auto the door, which offered no console while it drew its
// screen, offers one then, and the monitor the message names attaches.
TEST_F(MonitorCall, ATerminalTooSmallOffersTheConsoleItsMessageNames) {
    if (!TmuxPanes::available()) GTEST_SKIP() << "tmux is not installed";
    dir.write_file("node3/DOOR.SYS", door_sys({{4, "3"}}));  // a local call on node 3
    TmuxSession door_window;
    door_window.start(dir.path(), std::string(QUILLO_BINARY) + " --drop-dir " + drop_dir() +
                                      " QUILLO.CNF; echo exit=\\$?; sleep 30");
    ASSERT_TRUE(door_window.wait_for(" 1:")) << door_window.pane();
    EXPECT_FALSE(wait_for_path(socket(), true, 0.5)) << "the screen is drawn: no console";

    door_window.resize(40, 10);
    ASSERT_TRUE(door_window.wait_for("quillo monitor")) << door_window.pane();
    ASSERT_TRUE(wait_for_path(socket(), true)) << socket();
    TmuxPanes tmux;
    tmux.start("watch", dir.path(), monitor());
    ASSERT_TRUE(tmux.wait_for("watch", " 1:")) << tmux.pane("watch");
    tmux.keys("watch", "'from the monitor' Enter");
    ASSERT_TRUE(tmux.wait_for("watch", " 2:")) << tmux.pane("watch");

    door_window.resize(80, 25);  // the console stays for the monitor watching
    ASSERT_TRUE(door_window.wait_for(" 1: from the monitor")) << door_window.pane();
    door_window.keys("Enter");
    ASSERT_TRUE(door_window.wait_for("exit=0", 15)) << door_window.pane();
    ASSERT_TRUE(tmux.wait_for("watch", "the call has ended")) << tmux.pane("watch");
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nfrom the monitor\r\n"), std::string::npos)
        << dir.read_file("comment.txt");
}

TEST_F(MonitorCall, MonitorWithoutADoorSaysSo) {
    std::string said = run_command(monitor() + " 7 2>&1; echo exit=$?");
    EXPECT_NE(said.find("quillo monitor: no door is serving node 7 (no console socket for it in " +
                        socket_dir + ")"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("exit=1"), std::string::npos) << said;
}

TEST_F(MonitorCall, CommandLineThatSaysTooLittleOrTooMuchIsTold) {
    struct Case {
        const char* args;
        const char* said;
        int exit_code;
    };
    for (const Case& c : {
             Case{"", "quillo monitor: no node is running (no door answers in ", 1},
             Case{"1 2", "quillo monitor: one node at a time (got '2' after 1)", 2},
             Case{"first", "quillo monitor: 'first' is not a node number", 2},
             Case{"--frobnicate", "quillo monitor: unknown option '--frobnicate'", 2},
             Case{"--console-dir", "quillo monitor: --console-dir needs a folder", 2},
             Case{"--bbs", "quillo monitor: --bbs needs a folder", 2},
             Case{"--list", "No node is running (no console sockets in ", 0},
         }) {
        std::string said = run_command(monitor() + " " + c.args + " 2>&1; echo exit=$?");
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << c.args << ": " << said;
        EXPECT_NE(said.find("exit=" + std::to_string(c.exit_code) + "\n"), std::string::npos)
            << c.args << ": " << said;
    }
}

}  // namespace
}  // namespace quillo_test
