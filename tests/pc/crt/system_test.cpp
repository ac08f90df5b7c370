// The library's system(), the machine's command interpreter being the host's
// shell, and atexit, whose table belongs to the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

class ShellHost final : public QuietHost {
public:
    using QuietHost::QuietHost;
    int run_shell(const std::string& host_directory) override {
        directories.push_back(host_directory);
        return 3;
    }
    std::vector<std::string> directories;
};

TEST(CrtSystem, CommandStartsTheHostShellInTheDosCurrentDirectory) {
    ScratchDirectory dir;
    std::filesystem::create_directory(dir.path() + "/sub");
    pc::SimClock clock(kDefaultStartNs);
    ShellHost host(clock);
    pc::Machine machine(clock, host, pc::DriveMap::standard());
    pc::CurrentMachine current(machine);
    ASSERT_EQ(dos_chdir("sub"), 0u);

    struct SystemCase {
        const char* command;
        int result;
        size_t shells;
    } cases[] = {
        {"COMMAND", 3, 1}, {"command", 3, 2}, {"DIR", -1, 2}, {"COMMAND /C DIR", -1, 2}, {nullptr, -1, 2}};
    for (const SystemCase& c : cases) {
        EXPECT_EQ(crt::system(c.command), c.result) << (c.command ? c.command : "null");
        EXPECT_EQ(host.directories.size(), c.shells) << (c.command ? c.command : "null");
    }
    EXPECT_EQ(host.directories[0], dir.path() + "/sub");
}

std::vector<int> g_exit_calls;

// A machine that ends without exit (as a test machine does) leaves its
// functions behind with it: the next machine's exit runs only its own, last
// first.
TEST(CrtAtExit, FunctionsRunLastFirstAndStayWithTheirMachine) {
    {
        TestMachine first;
        ASSERT_EQ(crt::atexit([] { g_exit_calls.push_back(1); }), 0);
    }
    TestMachine second;
    ASSERT_EQ(crt::atexit([] { g_exit_calls.push_back(2); }), 0);
    ASSERT_EQ(crt::atexit([] { g_exit_calls.push_back(3); }), 0);
    g_exit_calls.clear();
    EXPECT_THROW(crt::exit(0), ProcessExit);
    EXPECT_EQ(g_exit_calls, (std::vector<int>{3, 2}));
}

}  // namespace
}  // namespace quillo_test
