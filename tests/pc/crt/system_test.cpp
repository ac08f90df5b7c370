// The library's system(): the machine's command interpreter is the host's shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pc/crt.h"
#include "pc/dos.h"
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

}  // namespace
}  // namespace quillo_test
