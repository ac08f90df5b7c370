// The machine's core: which machine is the current one.
#include "pc/machine.h"

#include <gtest/gtest.h>

#include "pc/dos.h"
#include "support/test_host.h"

namespace {

using quillo_test::kDefaultStartNs;
using quillo_test::QuietHost;

struct BareMachine {
    pc::SimClock clock{kDefaultStartNs};
    QuietHost host{clock};
    pc::Machine machine{clock, host, pc::DriveMap::standard()};
};

TEST(CurrentMachine, IsTheOneTheDoorsCallsReachWhileTheScopeLasts) {
    BareMachine first;
    BareMachine second;
    EXPECT_EQ(pc::g_current_machine, nullptr) << "building a machine does not make it current";
    for (BareMachine* m : {&first, &second}) {
        pc::CurrentMachine current(m->machine);
        pokeb(0x40, 0x10, m == &first ? 1 : 2);
    }
    EXPECT_EQ(pc::g_current_machine, nullptr);
    EXPECT_EQ(first.machine.bios_data_area()[0x10], 1);
    EXPECT_EQ(second.machine.bios_data_area()[0x10], 2);
}

TEST(CurrentMachineDeathTest, ASecondScopeWhileOneIsOpenIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            BareMachine first;
            BareMachine second;
            pc::CurrentMachine one(first.machine);
            pc::CurrentMachine two(second.machine);
        },
        "a machine is already running");
}

// The host learns of the machine built on it, and of its end.
class RecordingHost : public QuietHost {
public:
    using QuietHost::QuietHost;
    void machine_built(pc::Machine* machine) override { seen.push_back(machine); }
    std::vector<pc::Machine*> seen;
};

TEST(MachineHost, IsToldOfTheMachineOnceItIsWholeAndWhenItGoes) {
    pc::SimClock clock{kDefaultStartNs};
    RecordingHost host(clock);
    pc::Machine* built = nullptr;
    {
        pc::Machine machine(clock, host, pc::DriveMap::standard());
        built = &machine;
        ASSERT_EQ(host.seen.size(), 1u);
        EXPECT_EQ(host.seen[0], built);
    }
    EXPECT_EQ(host.seen, (std::vector<pc::Machine*>{built, nullptr}));
}

}  // namespace
