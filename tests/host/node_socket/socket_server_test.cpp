// The door's side of the console socket on a test machine: when the socket
// opens and goes, what a monitor is sent, its keys in the node's keyboard, the
// shell of its F5, a monitor too slow to keep up, and who is turned away.
#include "host/node_socket/socket_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/node_socket/messages.h"
#include "host/node_socket/socket_folder.h"
#include "pc/clock.h"
#include "support/test_host.h"

namespace {

using namespace host::node_socket;

NodeStatusRecord status_of(int16_t node, const char* caller, const char* activity) {
    NodeStatusRecord record{};
    record.node = node;
    std::strncpy(record.caller, caller, sizeof record.caller - 1);
    std::strncpy(record.activity, activity, sizeof record.activity - 1);
    record.minutes_left = 55;
    record.minutes_online = 5;
    return record;
}

int connect_to(const std::string& path) {
    int fd = connect_socket(path);
    EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
    return fd;
}

void send_message(int fd, MessageType type, const std::string& body) {
    std::string bytes = encode(type, body);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string key_words(std::initializer_list<uint16_t> words) {
    std::string body;
    for (uint16_t word : words) {
        body.push_back(static_cast<char>(word & 0xFF));
        body.push_back(static_cast<char>(word >> 8));
    }
    return body;
}

// A monitor's end: messages as they come, the server serviced meanwhile
// (it runs in this same thread).
class Monitor {
public:
    Monitor(SocketServer& server, const std::string& path) : m_server(server), m_fd(connect_to(path)) {}
    ~Monitor() { close_now(); }
    void close_now() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }
    int fd() const { return m_fd; }
    // The next message of this type, the ones before it kept in seen().
    std::optional<Message> next(MessageType type, double seconds = 5) {
        auto start = std::chrono::steady_clock::now();
        for (;;) {
            while (auto message = m_reader.next()) {
                m_seen.push_back(*message);
                if (message->type == type) return message;
            }
            if (m_closed || std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds))
                return std::nullopt;
            m_server.service();
            pollfd wanted{m_fd, POLLIN, 0};
            if (poll(&wanted, 1, 5) <= 0) continue;
            char bytes[65536];
            ssize_t n = read(m_fd, bytes, sizeof bytes);
            if (n <= 0) {
                m_closed = true;
                continue;
            }
            m_reader.feed(bytes, static_cast<size_t>(n));
        }
    }
    bool closed_by_door(double seconds = 5) {
        next(MessageType{0}, seconds);
        return m_closed;
    }
    const std::vector<Message>& seen() const { return m_seen; }

private:
    SocketServer& m_server;
    int m_fd;
    MessageReader m_reader;
    std::vector<Message> m_seen;
    bool m_closed = false;
};

// What a server tells the sysop, line by line.
struct Told {
    std::vector<std::string> lines;
    SocketServer::Reporter reporter() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

class SocketServerTest : public ::testing::Test {
protected:
    SocketServerTest()
        : folder(dir.path() + "/console"),
          server(pc.machine, folder, dir.path() + "/node4", told.reporter()) {}
    void name_node(int16_t node = 4, const char* activity = "greeting") {
        pc.machine.set_node_status(status_of(node, "JOHN Q PUBLIC", activity));
        server.service();
        ASSERT_TRUE(server.listening());
    }
    // The drop folder is DIR/node4: the BBS is DIR.
    std::string path() const { return socket_path(folder, dir.path(), 4); }

    quillo_test::ScratchDirectory dir;
    quillo_test::TestMachine pc;
    std::string folder;
    Told told;
    SocketServer server;
};

TEST_F(SocketServerTest, OpensWhenTheNodeIsNamedAndGoesWithTheCall) {
    server.service();
    EXPECT_FALSE(server.listening()) << "no node yet, no socket";
    name_node();
    struct stat info {};
    ASSERT_EQ(lstat(path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    pc.machine.screen().at(2, 0).ch = 'G';
    Monitor monitor(server, path());
    std::optional<Message> status = monitor.next(MessageType::kStatus);
    ASSERT_TRUE(status);
    std::optional<NodeStatus> decoded = decode_status(status->body);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->node, 4);
    EXPECT_EQ(decoded->pid, getpid());
    EXPECT_EQ(decoded->caller, "JOHN Q PUBLIC");
    EXPECT_EQ(decoded->activity, "greeting");
    EXPECT_EQ(decoded->minutes_online, 5);
    EXPECT_EQ(decoded->minutes_left, 55);
    EXPECT_EQ(decoded->bbs, dir.path());
    EXPECT_EQ(server.bbs(), dir.path());
    std::optional<Message> screen = monitor.next(MessageType::kScreen);
    ASSERT_TRUE(screen) << "the screen at once, unasked";
    pc::Screen shown;
    ASSERT_TRUE(decode_screen(screen->body, &shown));
    EXPECT_EQ(shown.at(2, 0).ch, 'G');

    // A new status goes to the monitor already attached.
    pc.machine.set_node_status(status_of(4, "JOHN Q PUBLIC", "chat"));
    status = monitor.next(MessageType::kStatus);
    ASSERT_TRUE(status);
    EXPECT_EQ(decode_status(status->body)->activity, "chat");

    pc.machine.screen().at(3, 0).ch = 'E';
    server.call_ended(0, "time expired");
    EXPECT_NE(lstat(path().c_str(), &info), 0) << "the socket is gone";
    screen = monitor.next(MessageType::kScreen);
    ASSERT_TRUE(screen) << "the last screen";
    ASSERT_TRUE(decode_screen(screen->body, &shown));
    EXPECT_EQ(shown.at(3, 0).ch, 'E');
    std::optional<Message> end = monitor.next(MessageType::kCallEnded);
    ASSERT_TRUE(end);
    EXPECT_EQ(decode_call_end(end->body)->how, "time expired");
    EXPECT_EQ(decode_call_end(end->body)->exit_code, 0);
    EXPECT_TRUE(monitor.closed_by_door());
}

// After a poll the server looks only where the poll found something: a
// monitor knocking is let in, and keys read, once its descriptor is ready.
TEST_F(SocketServerTest, AfterAPollOnlyWhatIsReadyIsTaken) {
    name_node();
    auto polled = [&](short listener, short monitor) {
        std::vector<pollfd> fds;
        server.add_pollfds(fds);
        for (size_t i = 0; i < fds.size(); ++i) fds[i].revents = i == 0 ? listener : monitor;
        server.service_polled(fds);
    };
    const int knocking = connect_to(path());
    polled(0, 0);
    EXPECT_EQ(server.monitors(), 0u) << "a listener the poll did not find readable is not asked";
    polled(POLLIN, 0);
    EXPECT_EQ(server.monitors(), 1u);
    send_message(knocking, MessageType::kKeys, key_words({0x1E61}));
    polled(0, 0);
    EXPECT_TRUE(pc.machine.keyboard().empty()) << "a monitor not found readable is not read";
    polled(0, POLLIN);
    ASSERT_FALSE(pc.machine.keyboard().empty());
    EXPECT_EQ(pc.machine.keyboard().pop(), 0x1E61);
    close(knocking);
}

TEST_F(SocketServerTest, KeysOfAnyMonitorReachTheKeyboardInOrder) {
    name_node();
    Monitor first(server, path());
    Monitor second(server, path());
    ASSERT_TRUE(first.next(MessageType::kScreen));
    ASSERT_TRUE(second.next(MessageType::kScreen));
    EXPECT_EQ(server.monitors(), 2u);
    send_message(first.fd(), MessageType::kKeys, key_words({0x1E61, 0x3062}));
    first.next(MessageType{0}, 0.05);
    send_message(second.fd(), MessageType::kKeys, key_words({0x4400}));
    second.next(MessageType{0}, 0.05);
    pc::Keyboard& keyboard = pc.machine.keyboard();
    std::vector<uint16_t> typed;
    while (!keyboard.empty()) typed.push_back(keyboard.pop());
    EXPECT_EQ(typed, (std::vector<uint16_t>{0x1E61, 0x3062, 0x4400}));

    // More than the BIOS buffer holds waits for room, none lost.
    std::string many;
    for (uint16_t i = 0; i < 20; ++i) many += key_words({static_cast<uint16_t>(0x1E00 + 'a' + i)});
    send_message(first.fd(), MessageType::kKeys, many);
    first.next(MessageType{0}, 0.05);
    EXPECT_EQ(keyboard.room(), 0u);
    typed.clear();
    while (typed.size() < 20) {
        while (!keyboard.empty()) typed.push_back(keyboard.pop());
        server.service();
        if (keyboard.empty()) break;
    }
    ASSERT_EQ(typed.size(), 20u);
    EXPECT_EQ(typed.back(), 0x1E00 + 'a' + 19);
}

// The host sleeps no longer than the server is due: at once while keys wait
// for room the keyboard has again, or the status has changed unsent.
TEST_F(SocketServerTest, IsDueAtOnceWhileKeysFitOrTheStatusIsNew) {
    name_node();
    Monitor monitor(server, path());
    ASSERT_TRUE(monitor.next(MessageType::kScreen));
    EXPECT_EQ(server.service_due_ns(), host::HostPart::kNotDue);
    std::string many;
    for (uint16_t i = 0; i < 20; ++i) many += key_words({static_cast<uint16_t>(0x1E00 + 'a' + i)});
    send_message(monitor.fd(), MessageType::kKeys, many);
    monitor.next(MessageType{0}, 0.05);
    pc::Keyboard& keyboard = pc.machine.keyboard();
    ASSERT_EQ(keyboard.room(), 0u);
    EXPECT_EQ(server.service_due_ns(), host::HostPart::kNotDue) << "keys wait, but there is no room";
    keyboard.pop();
    EXPECT_LE(server.service_due_ns(), pc::monotonic_ns()) << "room for a waiting key";
    while (!keyboard.empty()) keyboard.pop();
    server.service();
    while (!keyboard.empty()) keyboard.pop();
    server.service();
    EXPECT_EQ(server.service_due_ns(), host::HostPart::kNotDue) << "every key taken";
    pc.machine.set_node_status(status_of(4, "JOHN Q PUBLIC", "chat"));
    EXPECT_LE(server.service_due_ns(), pc::monotonic_ns()) << "a new status to send";
    server.service();
    EXPECT_EQ(server.service_due_ns(), host::HostPart::kNotDue);
}

TEST_F(SocketServerTest, ShellOfAnF5RunsOnTheMonitorItCameFrom) {
    name_node();
    Monitor watcher(server, path());
    Monitor typist(server, path());
    ASSERT_TRUE(typist.next(MessageType::kScreen));
    EXPECT_FALSE(server.shell_requested());
    send_message(typist.fd(), MessageType::kKeys, key_words({0x3F00}));
    typist.next(MessageType{0}, 0.05);
    EXPECT_EQ(pc.machine.keyboard().pop(), 0x3F00);
    ASSERT_TRUE(server.shell_requested());
    ASSERT_TRUE(server.start_shell("/srv/bbs"));
    std::optional<Message> request = typist.next(MessageType::kRunShell);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->body, "/srv/bbs");
    int status = 0;
    EXPECT_FALSE(server.shell_ended(&status));
    send_message(watcher.fd(), MessageType::kShellDone, encode_int(9));  // not its shell
    watcher.next(MessageType{0}, 0.05);
    EXPECT_FALSE(server.shell_ended(&status));
    send_message(typist.fd(), MessageType::kShellDone, encode_int(3));
    typist.next(MessageType{0}, 0.05);
    ASSERT_TRUE(server.shell_ended(&status));
    EXPECT_EQ(status, 3);
    EXPECT_FALSE(server.shell_requested()) << "that F5 is spent";

    for (const char* found : {"watcher", "typist"}) {
        for (const Message& message : (std::string(found) == "watcher" ? watcher : typist).seen())
            EXPECT_TRUE(std::string(found) == "typist" || message.type != MessageType::kRunShell) << found;
    }
}

TEST_F(SocketServerTest, MonitorThatGoesAwayIsForgottenAndEndsItsShell) {
    name_node();
    {
        Monitor brief(server, path());
        ASSERT_TRUE(brief.next(MessageType::kScreen));
        send_message(brief.fd(), MessageType::kKeys, key_words({0x3F00}));
        brief.next(MessageType{0}, 0.05);
        ASSERT_TRUE(server.start_shell("/"));
        ASSERT_TRUE(brief.next(MessageType::kRunShell));
    }
    int status = 0;
    for (int i = 0; i < 100 && !server.shell_ended(&status); ++i) server.service();
    ASSERT_TRUE(server.shell_ended(&status));
    EXPECT_EQ(status, -1);
    EXPECT_EQ(server.monitors(), 0u);

    {
        Monitor gone(server, path());
        ASSERT_TRUE(gone.next(MessageType::kScreen));
        send_message(gone.fd(), MessageType::kKeys, key_words({0x3F00}));
        gone.next(MessageType{0}, 0.05);
    }
    for (int i = 0; i < 100 && server.monitors() > 0; ++i) server.service();
    EXPECT_FALSE(server.shell_requested()) << "an F5 whose monitor is gone runs no shell there";
}

// A monitor that reads nothing fills its socket; the door goes on drawing
// without waiting, and when the monitor reads again it gets the newest screen.
TEST_F(SocketServerTest, SlowMonitorIsSentTheLatestScreenNeverABacklog) {
    name_node();
    Monitor slow(server, path());
    int small = 4096;
    setsockopt(slow.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    constexpr int kScreens = 3000;
    for (int i = 0; i < kScreens; ++i) {
        pc::Screen& screen = pc.machine.screen();
        screen.at(0, 0).ch = static_cast<uint8_t>('0' + i % 10);
        screen.at(0, 1).ch = static_cast<uint8_t>('0' + i / 10 % 10);
        screen.touch();
        server.publish_screen();  // would hang here if it waited for the monitor
    }
    int screens = 0;
    pc::Screen last;
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        std::optional<Message> message = slow.next(MessageType::kScreen, 0.2);
        if (!message) break;
        ++screens;
        ASSERT_TRUE(decode_screen(message->body, &last));
        if (last.at(0, 0).ch == '9' && last.at(0, 1).ch == '9') break;
    }
    EXPECT_EQ(last.at(0, 0).ch, '9') << "the last screen drawn arrives";
    EXPECT_EQ(last.at(0, 1).ch, '9');
    EXPECT_LT(screens, kScreens / 10) << "screens in between were dropped, not queued";
}

TEST_F(SocketServerTest, StaleSocketIsReplacedAndALiveOneLeftToItsDoor) {
    std::string why;
    ASSERT_TRUE(prepare_folder(folder, &why)) << why;
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path().copy(address.sun_path, sizeof address.sun_path - 1);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(fd);  // as a killed door leaves it
    }
    EXPECT_EQ(probe_socket(path()), SocketState::kStale);
    name_node();
    EXPECT_EQ(probe_socket(path()), SocketState::kLive);

    {
        // A second door's server for the same BBS's node 4 (its drop folder
        // given another way).
        Told other_told;
        SocketServer other(pc.machine, folder, dir.path() + "/./node4/", other_told.reporter());
        other.service();
        EXPECT_FALSE(other.listening());
        EXPECT_EQ(other_told.lines,
                  (std::vector<std::string>{"no console for node 4: another door is serving "
                                            "node 4 of the BBS in " +
                                            dir.path() + " on " + path()}));
    }
    EXPECT_EQ(probe_socket(path()), SocketState::kLive) << "the first door's socket is untouched";

    // Another BBS's node 4 has a console of its own beside it.
    Told third_told;
    SocketServer third(pc.machine, folder, dir.path() + "/other-bbs/node4", third_told.reporter());
    third.service();
    ASSERT_TRUE(third.listening());
    EXPECT_TRUE(third_told.lines.empty());
    EXPECT_EQ(third.bbs(), dir.path() + "/other-bbs");
    EXPECT_NE(third.path(), path());
    EXPECT_EQ(socket_files(folder).size(), 2u);
}

TEST_F(SocketServerTest, UnsafeFolderMeansNoConsoleAndSaysWhy) {
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    pc.machine.set_node_status(status_of(4, "JOHN Q PUBLIC", "greeting"));
    server.service();
    server.service();
    EXPECT_FALSE(server.listening());
    EXPECT_EQ(told.lines,
              (std::vector<std::string>{"no console for node 4: " + folder +
                                        " is open to other users (mode 0777; it must be mode 0700)"}))
        << "told once";
    EXPECT_NE(access(path().c_str(), F_OK), 0);
}

// A console held back (the door draws its local screen) opens only when it
// is offered, and stays.
TEST_F(SocketServerTest, HeldBackTheConsoleOpensWhenOffered) {
    server.hold_back();
    pc.machine.set_node_status(status_of(4, "JOHN Q PUBLIC", "greeting"));
    server.service();
    EXPECT_FALSE(server.listening());
    EXPECT_NE(access(path().c_str(), F_OK), 0);
    server.offer();
    server.service();
    ASSERT_TRUE(server.listening());
    Monitor monitor(server, path());
    EXPECT_TRUE(monitor.next(MessageType::kScreen));
}

// A door serves a few monitors; one more is sent the node's status (a list
// of the nodes still shows it) and why it is turned away, and closed; when
// one detaches, the next is let in.
TEST_F(SocketServerTest, AtMostEightMonitorsTheRestAreToldAndClosed) {
    name_node();
    std::vector<std::unique_ptr<Monitor>> monitors;
    for (int i = 0; i < 20; ++i) {
        monitors.push_back(std::make_unique<Monitor>(server, path()));
        server.service();  // the backlog has room for the next
    }
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        Monitor& monitor = *monitors[static_cast<size_t>(i)];
        if (i < static_cast<int>(SocketServer::kMaxMonitors)) {
            EXPECT_TRUE(monitor.next(MessageType::kScreen));
            continue;
        }
        std::optional<Message> refused = monitor.next(MessageType::kRefused);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->body,
                  "node 4 has 8 monitors watching, as many as a door serves; detach one first");
        ASSERT_FALSE(monitor.seen().empty());
        EXPECT_EQ(monitor.seen().front().type, MessageType::kStatus);
        EXPECT_TRUE(monitor.closed_by_door());
    }
    EXPECT_EQ(server.monitors(), SocketServer::kMaxMonitors);
    EXPECT_TRUE(told.lines.empty()) << "the monitor is told, the sysop's log is not filled";
    monitors.front()->close_now();
    for (int i = 0; i < 100 && server.monitors() == SocketServer::kMaxMonitors; ++i) server.service();
    Monitor next(server, path());
    EXPECT_TRUE(next.next(MessageType::kScreen)) << "room again";
    EXPECT_EQ(server.monitors(), SocketServer::kMaxMonitors);
}

// The soft limit on descriptors, lowered for the moment and put back after.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit m_saved{};
};

// The lowest descriptor free now: the next one a connection gets.
int next_descriptor() {
    int fd = dup(0);
    close(fd);
    return fd;
}

// The door's last descriptors are for its files (comment.txt, the log):
// a monitor that would take one is turned away, and the sysop told once.
TEST_F(SocketServerTest, TheLastDescriptorsStayTheDoors) {
    name_node();
    Monitor first(server, path());
    Monitor second(server, path());
    {
        DescriptorLimit limit(static_cast<rlim_t>(next_descriptor() + SocketServer::kReservedDescriptors));
        std::optional<Message> refused = first.next(MessageType::kRefused);
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->body.find("node 4 cannot take a monitor now: the door keeps its last descriptors"),
                  std::string::npos)
            << refused->body;
        EXPECT_TRUE(second.next(MessageType::kRefused));
        EXPECT_TRUE(first.closed_by_door());
        EXPECT_EQ(server.monitors(), 0u);
    }
    ASSERT_EQ(told.lines.size(), 1u) << "told once for both";
    EXPECT_NE(told.lines[0].find("node 4: a monitor was turned away: the door keeps its last 16 descriptors"),
              std::string::npos)
        << told.lines[0];
    Monitor third(server, path());
    EXPECT_TRUE(third.next(MessageType::kScreen)) << "the limit back, monitors are let in";
}

// With no descriptor left the waiting connection cannot be taken: the
// listener rests a moment rather than wake every poll at once (a spin), the
// sysop is told, and the next monitor is let in once there is room.
TEST_F(SocketServerTest, OutOfDescriptorsTheListenerRestsAndTellsOnce) {
    name_node();
    Monitor waiting(server, path());
    // UBSan checks a virtual call's object through a pipe the first time it
    // meets its type: the clock the rest is measured on is read once before
    // no descriptor is left for that.
    pc::real_steady_clock().now_ns();
    {
        DescriptorLimit limit(static_cast<rlim_t>(next_descriptor()));
        for (int i = 0; i < 5; ++i) server.service();
        std::vector<pollfd> fds;
        server.add_pollfds(fds);
        EXPECT_TRUE(fds.empty()) << "the listener is not polled while it rests";
        EXPECT_EQ(server.monitors(), 0u);
    }
    ASSERT_EQ(told.lines.size(), 1u);
    EXPECT_EQ(told.lines[0],
              "node 4: a monitor cannot be let in: Too many open files; the caller is served on");
    EXPECT_TRUE(waiting.next(MessageType::kScreen, 3)) << "taken once the listener is looked at again";
    std::vector<pollfd> fds;
    server.add_pollfds(fds);
    EXPECT_EQ(fds.size(), 2u) << "the listener and the monitor";
}

// Root runs this test: a child that becomes nobody knocks (the folder and
// socket opened up for the moment, as a careless sysop might) and is refused
// by its credentials.
TEST_F(SocketServerTest, AnotherUserIsToldNoAndClosed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    name_node();
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path().c_str(), 0777), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        int fd = connect_socket(path());
        if (fd < 0) _exit(4);
        // The first message, or the end of the connection; a door that said
        // nothing in 5 s has let the connection stand.
        MessageReader reader;
        std::string result = "nothing";
        char bytes[4096];
        pollfd wanted{fd, POLLIN, 0};
        while (result == "nothing" && poll(&wanted, 1, 5000) > 0) {
            ssize_t n = read(fd, bytes, sizeof bytes);
            if (n <= 0) break;
            reader.feed(bytes, static_cast<size_t>(n));
            if (auto message = reader.next())
                result = static_cast<char>(message->type) + std::string(":") + message->body;
        }
        ssize_t ignored = write(report[1], result.data(), result.size());
        (void)ignored;
        _exit(0);
    }
    close(report[1]);
    std::string result;
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        server.service();
        pollfd wanted{report[0], POLLIN, 0};
        if (poll(&wanted, 1, 5) <= 0) continue;
        char bytes[512];
        ssize_t n = read(report[0], bytes, sizeof bytes);
        if (n <= 0) break;
        result.append(bytes, static_cast<size_t>(n));
    }
    close(report[0]);
    int status = 0;
    if (waitpid(child, &status, WNOHANG) != child) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "3: could not become nobody, 4: could not connect";
    EXPECT_EQ(result, "D:node 4 is watched only by the user who runs its door (uid 0)");
    EXPECT_EQ(server.monitors(), 0u);
}

}  // namespace
