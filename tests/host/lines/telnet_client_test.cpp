// A real telnet client (Debian's telnet package) on a pseudo-terminal, as a
// caller would sit at it, connecting to a listening line and typing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "host/lines/socket_lines.h"
#include "pc/clock.h"
#include "support/line_test_support.h"

namespace {

using namespace quillo_test;
using host::TelnetMode;

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        std::string candidate = directory;
        candidate.append("/").append(name);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// The client process, on the slave side of a pty the test holds the master of.
class TelnetClient {
public:
    TelnetClient(const std::string& program, uint16_t port) : m_pty(open_pty()) {
        std::string port_text = std::to_string(port);
        m_pid = fork();
        if (m_pid == 0) {
            setsid();
            int slave = ::open(m_pty.slave_path.c_str(), O_RDWR);  // becomes the controlling terminal
            if (slave < 0) _exit(126);
            winsize size{24, 80, 0, 0};
            ioctl(slave, TIOCSWINSZ, &size);
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            // No ~/.telnetrc of whoever runs the tests.
            char* const environment[] = {const_cast<char*>("TERM=vt100"),
                                         const_cast<char*>("HOME=/nonexistent"), nullptr};
            execle(program.c_str(), "telnet", "127.0.0.1", port_text.c_str(), static_cast<char*>(nullptr),
                   environment);
            _exit(127);
        }
    }
    ~TelnetClient() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    void type(const std::string& keys) { write_all(m_pty.master.get(), keys); }
    std::string screen_now() { return read_ready(m_pty.master.get()); }
    // The client's screen output, read until `needle` shows (or the deadline).
    std::string screen_until(const std::string& needle) { return read_until(m_pty.master.get(), needle); }
    // Waits for the client to leave by itself; false if it had not within the deadline.
    bool exited() {
        int64_t deadline = pc::monotonic_ns() + int64_t{kPatienceMs} * 1'000'000;
        while (pc::monotonic_ns() < deadline) {
            read_ready(m_pty.master.get());  // keep its terminal output flowing
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return m_exited = true;
            usleep(10'000);
        }
        return false;
    }

private:
    Pty m_pty;
    pid_t m_pid = -1;
    bool m_exited = false;
};

TEST(TelnetClient, CallerTypesAtARealTelnetClient) {
    std::string program = find_program("telnet");
    ASSERT_FALSE(program.empty()) << "this test needs a telnet client: install Debian's telnet package";
    std::string error;
    auto listener = host::TcpListener::open("127.0.0.1", "0", &error);
    ASSERT_TRUE(listener) << error;
    TelnetClient client(program, listener->port());
    auto line = listener->accept_caller("listen", TelnetMode::kOn, kPatienceMs, &error);
    ASSERT_TRUE(line) << error;

    // Our offers go first; once the greeting after them shows, the client
    // has acted on them.
    send_text(*line, "Welcome>");
    line->flush();
    std::string screen;
    ASSERT_TRUE(service_until(*line, [&] {
        screen += client.screen_now();
        return screen.find("Welcome>") != std::string::npos;
    })) << screen;

    // Character at a time: keys arrive without Enter, and the client does
    // not echo them itself (the door does, if it wants).
    client.type("hi");
    EXPECT_EQ(receive_exactly(*line, 2), "hi");
    send_text(*line, "!");
    line->flush();
    std::string after = client.screen_until("!");
    EXPECT_EQ(after.find("hi"), std::string::npos) << "the client echoed locally: " << after;

    // Enter reaches the door as one CR, nothing after it; 8-bit data and
    // 0xFF pass both ways.
    client.type("\r");
    EXPECT_EQ(receive_exactly(*line, 1), "\r");
    client.type("z\xe9\xff");
    EXPECT_EQ(receive_exactly(*line, 3), "z\xe9\xff");
    send_text(*line, "<\xff\xe9>");
    line->flush();
    EXPECT_NE(client.screen_until("<\xff\xe9>").find("<\xff\xe9>"), std::string::npos);

    // The door hangs up: the client says so and leaves.
    line.reset();
    EXPECT_NE(client.screen_until("closed").find("closed"), std::string::npos);
    EXPECT_TRUE(client.exited());
}

}  // namespace
