// The built quillo without a terminal: what it says on standard error when it
// cannot start, and its clock running fast for trying the time limits.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "support/drop_files.h"
#include "support/real_process.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

struct QuilloRun {
    int exit_code = -1;
    std::string errors;
    double seconds = 0;
};

// Runs quillo headless in dir with stdin from /dev/null; stderr collected.
QuilloRun run_quillo(const std::string& dir, const std::string& options) {
    auto start = std::chrono::steady_clock::now();
    std::string command = "cd '" + dir + "' && timeout 60 " + QUILLO_BINARY + " --headless " + options +
                          " < /dev/null 2>&1 > stdout.txt";
    QuilloRun run;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.errors.append(chunk, n);
        int status = pclose(pipe);
        if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

TEST(HeadlessRun, StartUpFailureIsExplainedOnStandardError) {
    ScratchDirectory dir;
    dir.write_file("COM1.CNF", quillo_cnf("com1"));
    dir.write_file("com1/DOOR.SYS", door_sys({{1, "COM1:"}}));
    ASSERT_EQ(mkfifo((dir.path() + "/pipe.log").c_str(), 0600), 0);
    struct FailureCase {
        bool with_config;
        const char* options;
        const char* says;
    } cases[] = {
        {false, "QUILLO.CNF", "Could Not Read QUILLO.CNF"},
        {true, "QUILLO.CNF", "Could Not Read DOOR.SYS"},
        {true, "COM1.CNF", "Cannot Open Communications Port!"},  // DOOR.SYS names COM1:, nothing wired to it
        {true, "--drop-file door32 COM1.CNF", "Could Not Read DOOR32.SYS in com1: it is not there"},
        {true, "--drop-dir com1/door.sys QUILLO.CNF",
         "Could Not Read DOOR.SYS: com1/door.sys is a file, not a folder (name the drop file's folder)"},
        {true, "--drop-file door.txt", "--drop-file wants door.sys, door32.sys, chain.txt or dorinfo1.def"},
        {true, "--frobnicate QUILLO.CNF", "unknown option '--frobnicate'"},
        {true, "--com1", "--com1 needs a wiring"},
        {true, "--com1 listen:127.0.0.1:0 --listen-timeout 1 COM1.CNF", "no caller came to 127.0.0.1:"},
        {true, "--com1 serial:/nonexistent/tty QUILLO.CNF", "/nonexistent/tty"},
    };
    for (const FailureCase& c : cases) {
        if (c.with_config) dir.write_file("QUILLO.CNF", quillo_cnf());
        QuilloRun run = run_quillo(dir.path(), c.options);
        EXPECT_EQ(run.exit_code, 1) << c.options;
        EXPECT_LT(run.seconds, 10.0) << c.options;
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << c.options << ": " << run.errors;
        EXPECT_EQ(dir.read_file("stdout.txt"), "") << "nothing on standard output";
    }
}

// A sysop's log that cannot be had costs the call nothing but the log: the
// call runs to its end, and the sysop is told why on standard error (and in
// the system log). What is no file at all is never opened (a FIFO would
// block the door); a log whose folder is not there yet is tried again at
// every line, and the first lines wait for it.
TEST(HeadlessRun, ALogThatCannotBeOpenedCostsTheCallNothing) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys());
    ASSERT_EQ(mkfifo((dir.path() + "/pipe.log").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() + "/folder.log");
    const std::string goes_on = "; the call goes on without the sysop's log";
    struct Case {
        const char* options;
        std::string says;
    } cases[] = {
        {"--log nofolder/sysop.log",
         "quillo: --log nofolder/sysop.log: cannot be made: no such file or directory (--log takes a regular "
         "file)" +
             goes_on + ", which keeps its first lines should it come back\n"},
        {"--log pipe.log",
         "quillo: --log pipe.log: is a named pipe (FIFO), not a regular file (--log takes a regular file)" +
             goes_on + "\n"},
        {"--log /dev/full", "--log /dev/full: is a character device, not a regular file"},
        {"--log folder.log", "--log folder.log: is a directory, not a regular file"},
        // the caller on standard input and output, standard error elsewhere
        {"--com1 stdio --log nofolder/sysop.log", "--log nofolder/sysop.log: cannot be made"},
    };
    for (const Case& c : cases) {
        QuilloRun run = run_quillo(dir.path(), std::string("--clock-rate 1000 ") + c.options + " QUILLO.CNF");
        EXPECT_EQ(run.exit_code, std::string(c.options).find("stdio") == std::string::npos ? 0 : 157)
            << c.options << ": " << run.errors;
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << c.options << ": " << run.errors;
        EXPECT_EQ(run.errors.find("The sysop's log could not be written"), std::string::npos)
            << "told once: " << run.errors;
    }
    EXPECT_FALSE(dir.exists("nofolder")) << "no folder made for the log";

    // The folder comes while the call runs: the lines the log could not take
    // are written first, in order, then the rest.
    pid_t door =
        start_quillo(dir.path(), {"--headless", "--clock-rate", "100", "--log", "nofolder/sysop.log"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::filesystem::create_directory(dir.path() + "/nofolder");
    EXPECT_EQ(wait_exit(door), 0);
    const std::string log = dir.read_file("nofolder/sysop.log");
    const size_t arrival = log.find(" node 1: arrival: JOHN Q PUBLIC, local call, DOOR.SYS\n");
    const size_t limit = log.find(" node 1: time limit: no response in 4 minutes\n");
    EXPECT_NE(arrival, std::string::npos) << log;
    EXPECT_NE(limit, std::string::npos) << log;
    EXPECT_LT(arrival, limit) << log;
    EXPECT_NE(log.find(" node 1: call ended: exit code 0\n"), std::string::npos) << log;
}

// A message longer than a screen row reaches standard error whole: one line,
// one prefix, nothing cut in the middle of a word.
TEST(HeadlessRun, ALongMessageIsOneLineOnStandardError) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    const std::string far_away =
        "/nonexistent/" + std::string(40, 'd') + "/node/folder/" + std::string(30, 'e');
    const std::string long_name = std::string(70, 'c') + ".CNF";
    // "Could Not Read " and 64 letters: the blank after them is the row's
    // 80th character, and the message goes on in the next row all the same.
    const std::string blank_at_80 = std::string(64, 'c') + " d.CNF";
    struct LongCase {
        std::string options;
        std::string line;  // the whole line expected, without its newline
    } cases[] = {
        {"--drop-dir " + far_away + " QUILLO.CNF",
         "quillo: Could Not Read DOOR.SYS (no DOOR.SYS, DOOR32.SYS, CHAIN.TXT or DORINFOn.DEF in " +
             far_away + ")"},
        {long_name, "quillo: Could Not Read " + long_name},
        {"'" + blank_at_80 + "'", "quillo: Could Not Read " + blank_at_80},
    };
    for (const LongCase& c : cases) {
        ASSERT_GT(c.line.size(), 80u) << "longer than a row";
        QuilloRun run = run_quillo(dir.path(), c.options);
        EXPECT_EQ(run.exit_code, 1) << c.options;
        EXPECT_NE(("\n" + run.errors).find("\n" + c.line + "\n"), std::string::npos) << run.errors;
    }
}

// A TCP listener on a free loopback port, for the door to call out to.
int listen_on_loopback() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 1) != 0) {
        close(s);
        return -1;
    }
    return s;
}

int port_of(int listener) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// COM3's IRQ in QUILLO.CNF (line 4 says 4) against its wiring: a mismatch
// is told at once, on standard error and in the log, as one line.
TEST(HeadlessRun, AComPortOnAnotherIrqThanTheDoorListensOnIsTold) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys({{1, "COM3:"}}));
    const std::string told =
        "quillo: COM3 is wired at 3E8h with IRQ 5, but the door listens on IRQ 4: nothing the caller types "
        "will reach it; make QUILLO.CNF lines 4 and 5 say 5 and 3E8, or wire --com3 WIRING@3E8,4\n";
    struct IrqCase {
        const char* place;
        bool mismatch;
    } cases[] = {{"@3E8,5", true}, {"@3E8,4", false}};
    for (const IrqCase& c : cases) {
        std::filesystem::remove(dir.path() + "/log.txt");
        int listener = listen_on_loopback();
        ASSERT_GE(listener, 0);
        // The caller: sees the comment prompt, then hangs up.
        std::string seen;
        std::thread caller([&] {
            int s = accept(listener, nullptr, nullptr);
            if (s < 0) return;
            read_until(s, " 1: ", &seen);
            close(s);
        });
        QuilloRun run = run_quillo(dir.path(), "--com3 tcp:127.0.0.1:" + std::to_string(port_of(listener)) +
                                                   c.place + " --log " + dir.path() + "/log.txt QUILLO.CNF");
        caller.join();
        close(listener);
        EXPECT_EQ(run.exit_code, 157) << c.place << ": " << run.errors;
        EXPECT_NE(seen.find(" 1: "), std::string::npos) << "the caller sees the door either way";
        std::string log = dir.read_file("log.txt");
        if (c.mismatch) {
            EXPECT_NE(("\n" + run.errors).find("\n" + told), std::string::npos) << run.errors;
            // with the node the drop file names, found before the call goes on
            EXPECT_NE(log.find(" node 1: " + told.substr(std::string("quillo: ").size())), std::string::npos)
                << log;
        } else {
            EXPECT_EQ(run.errors.find("is wired at"), std::string::npos) << run.errors;
            EXPECT_EQ(log.find("is wired at"), std::string::npos) << log;
        }
    }
}

// COM3 wired where QUILLO.CNF does not look: the failure says which value
// the door tried and where the port is wired, on standard error and in the log.
TEST(HeadlessRun, AComPortTheDoorCannotOpenSaysWhichValueDoesNotMatch) {
    ScratchDirectory dir;
    dir.write_file("DOOR.SYS", door_sys({{1, "COM3:"}}));
    struct Case {
        const char* irq;   // QUILLO.CNF line 4
        const char* base;  // line 5
        const char* why;
    } cases[] = {
        {"4", "2E8", "(COM3: no port answers at 2E8h, the base QUILLO.CNF line 5 gives)"},
        {"9", "3E8", "(COM3: QUILLO.CNF line 4 gives IRQ 9, not one of 2 to 7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove(dir.path() + "/log.txt");
        dir.write_file("QUILLO.CNF",
                       std::string(".\r\nTest BBS\r\n0\r\n") + c.irq + "\r\n" + c.base + "\r\n5\r\n10\r\n");
        QuilloRun run = run_quillo(dir.path(), "--com3 stdio@3E8,4 --log log.txt QUILLO.CNF");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.errors.find("quillo: Cannot Open Communications Port!\nquillo: " + std::string(c.why)),
                  std::string::npos)
            << run.errors;
        EXPECT_NE(run.errors.find("quillo: COM3 is wired at 3E8h with IRQ 4, and the door did not open it"),
                  std::string::npos)
            << run.errors;
        std::string log = dir.read_file("log.txt");
        EXPECT_NE(
            log.find(" node 1: start-up failed: Cannot Open Communications Port! " + std::string(c.why)),
            std::string::npos)
            << log;
    }
}

// One QUILLO.CNF for every node: each run names its node, and its drop-file
// folder follows from it; one log takes the lines of both.
TEST(HeadlessRun, TwoNodesShareOneConfiguration) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf("/nonexistent/line/one"));
    dir.write_file("node1/DOOR.SYS", door_sys({{4, "1"}}));
    dir.write_file("node2/door32.sys", door32_sys({{1, "0"}, {6, "MARY SMITH"}, {11, "0"}}));
    const char* common = "--clock-rate 1000 --log sysop.log --drop-dir node{node}";
    QuilloRun first =
        run_quillo(dir.path(), std::string(common) + " 1");  // the number alone, as Magicka runs it
    QuilloRun second = run_quillo(dir.path(), std::string(common) + " --node 2 QUILLO.CNF");
    EXPECT_EQ(first.exit_code, 0) << first.errors;
    EXPECT_EQ(second.exit_code, 0) << second.errors;
    std::string log = dir.read_file("sysop.log");
    for (const char* line :
         {" node 1: arrival: JOHN Q PUBLIC, local call, DOOR.SYS\n",
          " node 1: time limit: no response in 4 minutes\n",
          " node 2: arrival: MARY SMITH, local call, DOOR32.SYS\n", " node 2: call ended: exit code 0\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
}

// What the host finds wrong before the door runs goes to the log as well.
TEST(HeadlessRun, StartUpFailuresFoundByTheHostAreLogged) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys({{1, "COM1:"}}));
    struct Case {
        const char* options;
        const char* logged;
        long lines;  // in the log in all
    } cases[] = {
        {"--node 5 --com1 serial:/nonexistent/tty QUILLO.CNF",
         " node 5: start-up failed: --com1 serial:/nonexistent/tty: ", 1},
        {"--com1 listen:127.0.0.1:0 --listen-timeout 1",
         " node -: start-up failed: --com1 listen:127.0.0.1:0: no caller came", 1},
        {"--drop-dir x{node}", " node -: start-up failed: --drop-dir x{node}: {node} needs the node number",
         1},
        // found by the door, which then logs how the call ended
        {"QUILLO.CNF", " node 1: start-up failed: Cannot Open Communications Port! (COM1", 2},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.path() + "/sysop.log");
        QuilloRun run = run_quillo(dir.path(), std::string("--log sysop.log ") + c.options);
        EXPECT_EQ(run.exit_code, 1) << c.options;
        std::string log = dir.read_file("sysop.log");
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.options << ":\n" << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.lines) << log;
    }
}

// Start-up failures reach the system log, whatever standard error is. The
// door runs in a mount namespace of its own whose /dev is a folder holding
// /dev/null and a datagram socket the test reads as /dev/log (root only).
TEST(HeadlessRun, StartUpFailuresReachTheSystemLog) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("dev/null", "");
    const std::string fake_dev = dir.path() + "/dev";
    int system_log = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/log", fake_dev.c_str());
    ASSERT_EQ(bind(system_log, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << address.sun_path;
    struct Case {
        std::vector<std::string> options;
        bool caller_on_standard_fds;  // stdin, stdout and stderr one socket: the caller's line
        const char* logged;           // the first datagram holds it
        const char* said;             // on standard error, when that is not the caller's line
        // the caller's socket is descriptor 3, standard error the same socket, 0 and 1 elsewhere
        bool caller_on_fd_3 = false;
    } cases[] = {
        // the log the call goes on without, then the door's failure (no DOOR.SYS)
        {{"--headless", "--log", "nofolder/sysop.log"},
         false,
         "--log nofolder/sysop.log: cannot be made: no such file or directory",
         "quillo: --log nofolder/sysop.log: cannot be made"},
        // found by the door (no DOOR.SYS), told as the host ends it
        {{"--headless"},
         false,
         "start-up failed: Could Not Read DOOR.SYS (no DOOR.SYS, DOOR32.SYS, CHAIN.TXT or DORINFOn.DEF in .)",
         "Could Not Read DOOR.SYS (no DOOR.SYS, DOOR32.SYS, CHAIN.TXT or DORINFOn.DEF in .)"},
        {{"--com1", "stdio", "--log", "nofolder/sysop.log"}, true, "--log nofolder/sysop.log", ""},
        {{"--com1", "fd:3", "--log", "nofolder/sysop.log"}, true, "--log nofolder/sysop.log", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        int line[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
        pid_t door = fork();
        if (door == 0) {
            int quiet = open("/dev/null", O_RDWR);
            if (c.caller_on_fd_3) {
                dup2(quiet, STDIN_FILENO);
                dup2(quiet, STDOUT_FILENO);
                dup2(line[1], STDERR_FILENO);
                dup2(line[1], 3);
                fcntl(3, F_SETFD, 0);  // kept across exec (dup2 of a descriptor onto itself leaves its flag)
            } else if (c.caller_on_standard_fds) {
                for (int fd = 0; fd <= 2; ++fd) dup2(line[1], fd);
            } else {
                dup2(quiet, STDIN_FILENO);
                dup2(line[1], STDOUT_FILENO);
                dup2(line[1], STDERR_FILENO);
            }
            if (unshare(CLONE_NEWNS) != 0) _exit(100);
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("/dev/null", (fake_dev + "/null").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                mount(fake_dev.c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) != 0)
                _exit(101);
            if (chdir(dir.path().c_str()) != 0) _exit(102);
            exec_quillo(c.options);
        }
        close(line[1]);
        int code = wait_exit(door);
        if (code == 100 || code == 101) {
            close(line[0]);
            close(system_log);
            GTEST_SKIP() << "no mount namespace of the test's own here: the system log is tried as root only";
        }
        EXPECT_EQ(code, 1);
        std::string said;
        read_to_end(line[0], &said, 2);
        close(line[0]);
        if (c.caller_on_standard_fds) {
            EXPECT_EQ(said, "") << "nothing for the sysop on the caller's line";
        } else {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
        // One datagram in syslog's form: <11> is LOG_USER and LOG_ERR.
        char datagram[1024];
        pollfd ready{system_log, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 2000), 1) << "nothing reached the system log";
        ssize_t n = recv(system_log, datagram, sizeof datagram - 1, 0);
        ASSERT_GT(n, 0);
        std::string message(datagram, static_cast<size_t>(n));
        EXPECT_EQ(message.rfind("<11>", 0), 0u) << message;
        EXPECT_NE(message.find(" quillo[" + std::to_string(door) + "]: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.logged), std::string::npos) << message;
        while (recv(system_log, datagram, sizeof datagram, MSG_DONTWAIT) > 0) {
        }
    }
    close(system_log);
}

// A local call has no line to lose: a hang-up signal ends it from the host,
// which logs that itself.
TEST(HeadlessRun, AHangUpSignalInALocalCallIsLogged) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys());
    pid_t door = start_quillo(dir.path(), {"--headless", "--node", "6", "--log", dir.path() + "/sysop.log"});
    // The door says it is there before the signal goes: each line is in the
    // file as it happens, not kept for the exit.
    auto start = std::chrono::steady_clock::now();
    while (dir.read_file("sysop.log").find("arrival: JOHN Q PUBLIC") == std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(dir.read_file("sysop.log").find("arrival: JOHN Q PUBLIC"), std::string::npos)
        << "the arrival is in the log while the call runs";
    kill(door, SIGTERM);
    EXPECT_EQ(wait_exit(door), 0);
    std::string log = dir.read_file("sysop.log");
    // The host's lines carry the node the door named (DOOR.SYS says 1).
    const std::string ended = " node 1: a hang-up signal ended the local call\n";
    EXPECT_NE(log.find(" node 1: arrival: JOHN Q PUBLIC, local call, DOOR.SYS\n"), std::string::npos) << log;
    EXPECT_NE(log.find(ended), std::string::npos) << log;
    const std::string last = " node 1: call ended: exit code 0\n";
    EXPECT_TRUE(log.size() > last.size() && log.compare(log.size() - last.size(), last.size(), last) == 0)
        << log;
}

TEST(HeadlessRun, FastClockTriesTheInactivityLimitInSeconds) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys());
    // Four minutes of nobody typing, at 120 times real time.
    QuilloRun run = run_quillo(dir.path(), "--clock-rate 120 QUILLO.CNF");
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_GT(run.seconds, 1.9);
    EXPECT_LT(run.seconds, 6.0);
    EXPECT_FALSE(dir.exists("comment.txt"));
}

}  // namespace
}  // namespace quillo_test
