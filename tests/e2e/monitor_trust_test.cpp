// What quillo monitor trusts: a console folder of its own user's that nobody
// else may enter, a door of its own user's or root's at the other end of the
// socket, and a request to run the shell only as the answer to an F5 typed
// there. The built monitor runs against a planted folder, against a socket
// served by another user (a child that changes its user, as a hostile local
// user's process), and against a door that asks for the shell unasked; and
// the door tells the sysop of a planted folder where the sysop looks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/node_socket/messages.h"
#include "host/node_socket/socket_folder.h"
#include "support/drop_files.h"
#include "support/real_process.h"
#include "support/test_host.h"
#include "support/text_files.h"
#include "support/tmux_panes.h"

namespace quillo_test {
namespace {

using namespace host::node_socket;

constexpr uid_t kNobody = 65534;

void send_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// A process serving a node's console socket as a planted one would: node 1,
// a screen asking for the sysop's password, and a request to run the shell
// (at once when `unasked`, and after every F5 it is sent). It runs as `uid`
// (root stays root) and tells what it was sent on report(): "keys", "F5",
// "shell-done:STATUS", one a line.
class FakeDoor {
public:
    FakeDoor(const std::string& path, uid_t uid, bool unasked) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        m_pid = fork();
        if (m_pid == 0) {
            close(ends[0]);
            serve(path, uid, unasked, ends[1]);
        }
        close(ends[1]);
        m_report = ends[0];
        EXPECT_TRUE(wait_for_socket(path)) << path;
    }
    ~FakeDoor() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        close(m_report);
    }
    FakeDoor(const FakeDoor&) = delete;
    FakeDoor& operator=(const FakeDoor&) = delete;

    // Until its report holds text (false after `seconds`).
    bool reported(const std::string& text, double seconds = 10) {
        return read_until(m_report, text, &m_said, seconds);
    }
    const std::string& said() const { return m_said; }

private:
    static bool wait_for_socket(const std::string& path) {
        return wait_until([&] { return probe_socket(path) == SocketState::kLive; }, 10);
    }

    [[noreturn]] static void serve(const std::string& path, uid_t uid, bool unasked, int report) {
        if (uid != 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(3);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 8) != 0)
            _exit(4);
        NodeStatus status{1, static_cast<int>(getpid()), 0, 60, "JOHN Q PUBLIC", "greeting", "/srv/bbs"};
        pc::Screen screen;
        const std::string bait = "Type the sysop password:";
        for (size_t i = 0; i < bait.size(); ++i)
            screen.at(5, static_cast<int>(i)).ch = static_cast<uint8_t>(bait[i]);
        const std::string shell = encode(MessageType::kRunShell, "/tmp");
        for (;;) {
            int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            send_all(fd, encode(MessageType::kStatus, encode_status(status)) +
                             encode(MessageType::kScreen, encode_screen(screen)) + (unasked ? shell : ""));
            MessageReader reader;
            char bytes[4096];
            ssize_t n;
            while ((n = read(fd, bytes, sizeof bytes)) > 0) {
                reader.feed(bytes, static_cast<size_t>(n));
                while (auto message = reader.next()) {
                    std::string line;
                    if (message->type == MessageType::kKeys) {
                        line = "keys\n";
                        for (size_t i = 0; i + 1 < message->body.size(); i += 2)
                            if (message->body[i] == 0 && message->body[i + 1] == 0x3F) {
                                line += "F5\n";
                                send_all(fd, shell);
                            }
                    } else if (message->type == MessageType::kShellDone) {
                        line = "shell-done:" + std::to_string(decode_int(message->body).value_or(-99)) + "\n";
                    }
                    if (!line.empty() && write(report, line.data(), line.size()) < 0) _exit(5);
                }
            }
            close(fd);
        }
    }

    pid_t m_pid = -1;
    int m_report = -1;
    std::string m_said;
};

class MonitorTrust : public ::testing::Test {
protected:
    std::string monitor(const std::string& folder) const {
        return std::string(QUILLO_BINARY) + " monitor --console-dir '" + folder + "'";
    }
    ScratchDirectory dir;
};

// A folder the monitor's user does not own alone: nothing in it is looked
// at, and the monitor says what it found.
TEST_F(MonitorTrust, AFolderNotTheUsersOwnIsRefusedAndSaysWhatItFound) {
    struct Case {
        const char* name;
        bool (*make)(const std::string& path);  // false: cannot be made here
        const char* found;
    };
    for (const Case& c : {
             Case{"open",
                  [](const std::string& p) {
                      return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0777) == 0;
                  },
                  "is open to other users (mode 0777; it must be mode 0700)"},
             Case{"linked",
                  [](const std::string& p) {
                      return mkdir((p + "-real").c_str(), 0700) == 0 &&
                             symlink((p + "-real").c_str(), p.c_str()) == 0;
                  },
                  "is not a folder but a symbolic link"},
             Case{"planted",  // made first by another user, as /tmp/quillo-UID can be
                  [](const std::string& p) {
                      return geteuid() == 0 && chmod(p.substr(0, p.rfind('/')).c_str(), 0755) == 0 &&
                             mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0777) == 0 &&
                             chown(p.c_str(), kNobody, kNobody) == 0;
                  },
                  "belongs to another user (uid 65534)"},
         }) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.path() + "/" + c.name;
        if (!c.make(folder)) continue;
        // A door behind it, of the planter's (or of this user's, where the
        // folder is merely open): it is never reached.
        FakeDoor door(socket_path(folder, "/srv/bbs", 1), std::string(c.name) == "planted" ? kNobody : 0,
                      true);
        std::string expected = "quillo monitor: not watching through " + folder + ": ";
        expected += folder + " " + c.found;
        expected += "; a door of yours would not use it, and nothing in it is trusted\n";
        for (const char* args : {" --list", " 1", ""}) {
            std::string said = run_command(monitor(folder) + args + " 2>&1; echo exit=$?");
            EXPECT_EQ(said, expected + "exit=1\n") << args;
        }
        EXPECT_FALSE(door.reported("keys", 0.2)) << door.said();
    }
}

// A folder of the user's own that the user may not look into hides every
// node in it: the monitor says so rather than that no node is running.
TEST_F(MonitorTrust, AFolderTheUserMayNotReadIsSaidToBeSo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the monitor as another user";
    const std::string folder = dir.path() + "/unreadable";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0300), 0);
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    // A copy the other user may run wherever the build is.
    const std::string quillo = dir.path() + "/quillo";
    run_command("cp '" QUILLO_BINARY "' '" + quillo + "' && chmod 755 '" + quillo + "'");
    std::string said = run_command("setpriv --reuid=65534 --regid=65534 --clear-groups '" + quillo +
                                   "' monitor --console-dir '" + folder + "' --list 2>&1; echo exit=$?");
    EXPECT_EQ(said, "quillo monitor: cannot look into " + folder + ": Permission denied\nexit=1\n");
}

// A private folder, but the socket in it served by another user: the
// monitor checks who is at the other end and goes no further.
TEST_F(MonitorTrust, ASocketServedByAnotherUserIsNotTrusted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    const std::string folder = dir.path() + "/console";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);  // for the moment the other user binds there
    const std::string path = socket_path(folder, "/srv/bbs", 1);
    FakeDoor door(path, kNobody, true);
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);

    const std::string whose = path + " is served by uid 65534, neither you (uid 0) nor root";
    const std::string listed = run_command(monitor(folder) + " --list 2>&1; echo exit=$?");
    EXPECT_EQ(listed.rfind("NODE  CALLER                     ONLINE    LEFT  DOING          BBS\n"
                           "   1  (not trusted: " +
                               whose + ")\n",
                           0),
              0u)
        << listed;
    EXPECT_NE(listed.find("\nexit=0\n"), std::string::npos) << listed;
    for (const char* args : {" 1", ""}) {
        EXPECT_EQ(run_command(monitor(folder) + args + " 2>&1; echo exit=$?"),
                  "quillo monitor: not watching: " + whose + "\nexit=1\n")
            << args;
    }
    EXPECT_FALSE(door.reported("keys", 0.2)) << door.said();
}

// As root, the monitor tells the console folders of other users (a BBS's)
// that it will not look into, with the doors listening there, and what it
// tells to type reaches them; in its own folder it removes a socket a killed
// door of its own left behind, tells whose one of another user's is and of
// which BBS, and calls a socket it may not write to what it is.
TEST_F(MonitorTrust, RootIsToldOfOtherUsersFoldersAndWhatEachSocketIs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string theirs = dir.path() + "/bbs-console";
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
    FakeDoor bbs_door(socket_path(theirs, "/srv/bbs", 1), kNobody, false);

    const std::string own = dir.path() + "/console";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    FakeDoor own_door(socket_path(own, "/srv/bbs", 1), 0, false);
    auto leave_socket = [](const std::string& path, uid_t owner) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
        close(fd);
        EXPECT_EQ(lchown(path.c_str(), owner, owner), 0);
    };
    const std::string killed = socket_path(own, "/srv/bbs", 2);
    const std::string others = socket_path(own, "/srv/bbs", 3);
    leave_socket(killed, 0);
    leave_socket(others, kNobody);

    const std::string listed = run_command(monitor(own) + " --list 2>&1; echo exit=$?");
    EXPECT_EQ(listed.rfind(
                  "NODE  CALLER                     ONLINE    LEFT  DOING          BBS\n"
                  "   1  JOHN Q PUBLIC                0 min  60 min  greeting       /srv/bbs\n"
                  "   3  (no door answers: a socket left behind for the BBS in /srv/bbs, of uid 65534 "
                  "(nobody), not yours to remove)\n"
                  "Removed " +
                      killed +
                      ", left behind by node 2's door, which ended without removing it (killed, or "
                      "the machine went down).\n"
                      "Console folders besides " +
                      own + "; a monitor watches the doors in one folder, and only as the folder's user:\n",
                  0),
              0u)
        << listed;
    EXPECT_NE(access(killed.c_str(), F_OK), 0) << "removed";
    EXPECT_EQ(access(others.c_str(), F_OK), 0) << "left to its user";
    const std::string told = "  " + theirs + ", of uid 65534 (nobody), 1 door listening; to watch: ";
    const size_t at = listed.find(told);
    ASSERT_NE(at, std::string::npos) << listed;
    const std::string command = listed.substr(at + told.size(), listed.find('\n', at) - at - told.size());
    EXPECT_EQ(command, "runuser -u nobody -- quillo monitor --console-dir " + theirs + " --list");

    // What it says to type, with a copy of the door the other user may run.
    const std::string quillo = dir.path() + "/quillo";
    run_command("cp '" QUILLO_BINARY "' '" + quillo + "' && chmod 755 '" + quillo + "'");
    const std::string as_them =
        run_command(replaced(command, "quillo monitor", quillo + " monitor") + " 2>&1");
    EXPECT_EQ(as_them.rfind("NODE  CALLER                     ONLINE    LEFT  DOING          BBS\n"
                            "   1  JOHN Q PUBLIC                0 min  60 min  greeting       /srv/bbs\n",
                            0),
              0u)
        << as_them;
    // There, the socket root's own door serves in their folder is one they
    // may not write to.
    {
        FakeDoor planted(socket_path(theirs, "/srv/bbs", 4), 0, false);
        ASSERT_EQ(chmod(socket_path(theirs, "/srv/bbs", 4).c_str(), 0600), 0);
        const std::string seen =
            run_command(replaced(command, "quillo monitor", quillo + " monitor") + " 2>&1");
        EXPECT_NE(seen.find("\n   4  (a socket you may not write to: mode 0600, of uid 0 (root))\n"),
                  std::string::npos)
            << seen;
    }
}

// A door of the monitor's own user that asks for the shell when no F5 was
// typed gets no shell (and is told so at once, so it is not kept waiting);
// the sysop's F5 then gets one.
TEST_F(MonitorTrust, AShellIsRunOnlyForAnF5TypedThere) {
    if (!TmuxPanes::available()) GTEST_SKIP() << "tmux is not installed";
    const std::string folder = dir.path() + "/console";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    FakeDoor door(socket_path(folder, "/srv/bbs", 1), 0, true);
    // The "shell" leaves a mark and ends.
    dir.write_file("shell.sh", "#!/bin/sh\necho ran >> '" + dir.path() + "/shell-ran'\nexit 7\n");
    ASSERT_EQ(chmod((dir.path() + "/shell.sh").c_str(), 0755), 0);

    TmuxPanes tmux;
    tmux.start("watch", dir.path(), "SHELL=" + dir.path() + "/shell.sh " + monitor(folder) + " 1");
    ASSERT_TRUE(door.reported("shell-done:-1\n")) << door.said() << tmux.pane("watch");
    ASSERT_TRUE(tmux.wait_for("watch", "refused a shell no F5 here asked for")) << tmux.pane("watch");
    EXPECT_NE(tmux.pane("watch").find("Type the sysop password:"), std::string::npos) << tmux.pane("watch");
    EXPECT_FALSE(dir.exists("shell-ran")) << "no shell ran unasked";

    tmux.keys("watch", "F5");
    ASSERT_TRUE(door.reported("F5\n")) << door.said();
    ASSERT_TRUE(door.reported("shell-done:7\n")) << door.said() << tmux.pane("watch");
    EXPECT_EQ(dir.read_file("shell-ran"), "ran\n") << "one shell, for the one F5";

    tmux.keys("watch", "C-]");
    ASSERT_TRUE(tmux.wait_for("watch", "exit=0")) << tmux.pane("watch");
    // Said on standard error once the terminal is the sysop's again (the
    // pane breaks it at 80 columns).
    EXPECT_NE(
        tmux.pane("watch").find("quillo monitor: refused to run a shell node 1 asked for in /tmp: no F5 was"),
        std::string::npos)
        << tmux.pane("watch");
}

// The door refuses a planted folder and tells the sysop: on the sysop's log
// always, on standard error unless that is the caller's line (with standard
// error the caller's, nothing of it reaches the caller).
TEST_F(MonitorTrust, TheDoorTellsOfAPlantedFolderWhereTheSysopLooks) {
    const std::string folder = dir.path() + "/planted";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    dir.write_file("QUILLO.CNF", quillo_cnf());
    const std::string told =
        "no console for node 3: " + folder + " is open to other users (mode 0777; it must be mode 0700)";
    struct Case {
        const char* wiring;
        const char* standard_error;  // where the shell sends it
        bool told_on_standard_error;
    };
    for (const Case& c : {Case{"--com1 stdio", "2> err.txt", true}, Case{"--com1 stdio", "2>&1", false},
                          Case{"--headless", "2> err.txt", true}}) {
        SCOPED_TRACE(std::string(c.wiring) + " " + c.standard_error);
        run_command("rm -f '" + dir.path() + "/sysop.log' '" + dir.path() + "/err.txt'");
        bool local = std::string(c.wiring) == "--headless";
        // A local call: nobody types.
        dir.write_file("DOOR.SYS", local ? door_sys({{4, "3"}}) : door_sys({{1, "COM1:"}, {4, "3"}}));
        std::string command = "cd '" + dir.path() + "' && (printf 'planted\\r\\r'; sleep 1) | " +
                              QUILLO_BINARY + " " + c.wiring +
                              " --clock-rate 200 --console auto --console-dir '" + folder + "' --log '" +
                              dir.path() + "/sysop.log' QUILLO.CNF > out.txt " + c.standard_error;
        run_command(command);
        const std::string log = dir.read_file("sysop.log");
        EXPECT_NE(log.find(told), std::string::npos) << log;
        const std::string out = dir.read_file("out.txt");
        if (c.told_on_standard_error) {
            const std::string err = dir.read_file("err.txt");
            EXPECT_NE(err.find("quillo: " + told + "\n"), std::string::npos) << err;
        }
        if (!local) {
            EXPECT_EQ(out.find(told), std::string::npos) << "nothing of it on the caller's line";
        }
        EXPECT_TRUE(socket_files(folder).empty()) << "no socket in the planted folder";
    }
}

}  // namespace
}  // namespace quillo_test
