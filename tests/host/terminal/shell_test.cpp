// The sysop's shell from the real host: started on the terminal in the DOS
// current directory, with the caller's lines kept going while it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/host_part.h"
#include "host/real_host.h"
#include "host/terminal/terminal.h"
#include "pc/machine.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

using host::RealHost;
using host::Terminal;

constexpr int kIrq = 3;

// $SHELL for the test's life.
class ShellVariable {
public:
    explicit ShellVariable(const std::string& program) {
        if (const char* old = std::getenv("SHELL")) m_old = old;
        setenv("SHELL", program.c_str(), 1);
    }
    ~ShellVariable() {
        if (m_old.empty())
            unsetenv("SHELL");
        else
            setenv("SHELL", m_old.c_str(), 1);
    }
    ShellVariable(const ShellVariable&) = delete;
    ShellVariable& operator=(const ShellVariable&) = delete;

private:
    std::string m_old;
};

// A caller's line as the host sees it: each service raises the UART's
// interrupt request, as bytes arriving would.
class BusyLine final : public host::HostPart {
public:
    explicit BusyLine(pc::Machine& machine) : m_machine(machine) {}
    void add_pollfds(std::vector<pollfd>&) override {}
    void service() override {
        ++services;
        m_machine.pic().set_line(kIrq, true);
    }
    void flush() override { ++flushes; }
    int services = 0;
    int flushes = 0;

private:
    pc::Machine& m_machine;
};

int g_interrupts = 0;
void count_interrupt(REGS&) {
    ++g_interrupts;
    pc::machine().pic().set_line(kIrq, false);
    outportb(0x20, 0x20);
}

class HostShell : public ::testing::Test {
protected:
    HostShell() : host(clock, false), machine(clock, host, pc::DriveMap::standard()), current(machine) {
        g_interrupts = 0;
        machine.set_vector(static_cast<uint8_t>(pc::Pic::kVectorBase + kIrq), count_interrupt);
        outportb(0x21, static_cast<uint8_t>(inportb(0x21) & ~(1 << kIrq)));
        line = static_cast<BusyLine*>(&host.add_part(std::make_unique<BusyLine>(machine)));
    }
    // A shell that notes where it runs and how it was started, then takes a
    // moment before it leaves with status 7.
    std::string write_shell() {
        std::string path = dir.path() + "/shell.sh";
        dir.write_file("shell.sh", "#!/bin/sh\npwd > '" + dir.path() + "/ran-in'\necho \"$@\" > '" +
                                       dir.path() + "/ran-with'\nsleep 0.3\nexit 7\n");
        chmod(path.c_str(), 0755);
        return path;
    }
    ScratchDirectory dir;
    pc::SimClock clock{kDefaultStartNs};
    RealHost host;
    pc::Machine machine;
    pc::CurrentMachine current;
    BusyLine* line = nullptr;
};

TEST_F(HostShell, WithoutATerminalNothingIsStarted) {
    ShellVariable shell(write_shell());
    EXPECT_EQ(host.run_shell(dir.path()), -1);
    EXPECT_FALSE(dir.exists("ran-in"));
}

TEST_F(HostShell, RunsOnTheTerminalWhileTheLinesGoOn) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    std::string why_not;
    std::unique_ptr<Terminal> terminal = Terminal::open_on(slave, slave, "xterm", &why_not);
    ASSERT_NE(terminal, nullptr) << why_not;
    host.set_terminal(std::move(terminal));

    std::filesystem::create_directory(dir.path() + "/sub");
    ShellVariable shell(write_shell());
    EXPECT_EQ(host.run_shell(dir.path() + "/sub"), 7);
    EXPECT_EQ(dir.read_file("ran-in"), dir.path() + "/sub\n");
    EXPECT_EQ(dir.read_file("ran-with"), "-i\n") << "an interactive shell";
    EXPECT_GE(line->flushes, 1) << "what waits for the caller goes out first";
    EXPECT_GE(line->services, 3) << "lines serviced while the shell ran";
    EXPECT_GE(g_interrupts, 3) << "and their interrupts delivered";

    // The terminal showed the note before the shell and is drawn again after it.
    std::string shown;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char chunk[4096];
    ssize_t got;
    while ((got = read(master, chunk, sizeof chunk)) > 0) shown.append(chunk, static_cast<size_t>(got));
    const size_t note = shown.find("type exit to go back to the door");
    EXPECT_NE(note, std::string::npos);
    EXPECT_NE(shown.find("\x1b[", note), std::string::npos) << "redrawn after the shell";

    host.set_terminal(nullptr);
    close(slave);
    close(master);
}

}  // namespace
}  // namespace quillo_test
