// The node's status as the door hands it to the machine: the minutes only
// when they change, a passing state giving the activity back, and the first
// word on how the call ended standing.
#include "supervise/node_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/hot_keys.h"
#include "door/door_start.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "supervise/chat.h"
#include "supervise/time_limits.h"
#include "support/door_state_setup.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// Each test calls the door's own functions, then reads the status record back from the machine, so
// what is checked is what was handed over and not only the door's copy. Where the number of
// handovers matters, the machine's generation counter is compared before and after.
class NodeStatusTest : public ::testing::Test {
protected:
    NodeStatusTest() {
        begin_local_call();
        // NodeStatus outlives the fixture, so it is cleared here to keep an earlier test's
        // activity or ending out of this one.
        NodeStatus = NodeStatusRecord{};
    }
    void after_seconds(int seconds) {
        // Counted from the default start, not from the previous call: 60 and then 61 moves the
        // clock on by one second.
        pc.clock.set_ns(kDefaultStartNs + static_cast<int64_t>(seconds) * pc::kNanosPerSecond);
    }
    const NodeStatusRecord& machine_status() { return pc.machine.node_status(); }
    // How the call ended, as the machine was told, after the door's way out.
    std::string ended_by(void (*end)()) {
        // The way out may end in a thrown ProcessExit. It is caught here so that the test goes on
        // and can read the reason left behind.
        try {
            end();
        } catch (const ProcessExit&) {
        }
        return machine_status().ended;
    }
    TestMachine pc;
};

TEST_F(NodeStatusTest, CallerAndNodeComeFromTheDropFileRecord) {
    DoorState.node = 6;
    copy_field(DoorState.user_name, "JOHN Q PUBLIC");
    node_status_caller();
    EXPECT_EQ(machine_status().node, 6);
    EXPECT_STREQ(machine_status().caller, "JOHN Q PUBLIC");
}

TEST_F(NodeStatusTest, MinutesAreHandedOverWhenTheyChangeOnly) {
    DoorState.minutes_left = 10;
    struct Case {
        int seconds;
        int16_t online;
        int16_t left;
        bool handed_over;
    };
    uint64_t generation = pc.machine.node_status_generation();
    // Only whole minutes count: 59 s is still 0 online and 10 left, while 185 s is 3 online and 10
    // - 3 = 7 left. The call at 0 s counts as a change because the record starts out cleared.
    for (const Case& c : {Case{0, 0, 10, true}, Case{30, 0, 10, false}, Case{59, 0, 10, false},
                          Case{60, 1, 9, true}, Case{61, 1, 9, false}, Case{185, 3, 7, true}}) {
        after_seconds(c.seconds);
        check_time_left();
        EXPECT_EQ(machine_status().minutes_online, c.online) << c.seconds << " s";
        EXPECT_EQ(machine_status().minutes_left, c.left) << c.seconds << " s";
        EXPECT_EQ(pc.machine.node_status_generation() != generation, c.handed_over) << c.seconds << " s";
        // Moves the baseline on, so each case is judged against the one before it.
        generation = pc.machine.node_status_generation();
    }
}

TEST_F(NodeStatusTest, ChatGivesTheActivityBackWhenItEnds) {
    DoorState.page_length = 24;  // 0 would have the chat's first newline take the key
    node_status_doing("comment entry");
    check_time_left();  // the minutes handed over already
    uint64_t generation = pc.machine.node_status_generation();
    // Queued before chat_mode is called, since the test gets control back only when the chat is
    // over.
    pc.machine.keyboard().push(0x011B);  // Esc: the sysop ends the chat at once
    chat_mode();
    EXPECT_STREQ(machine_status().activity, "comment entry");
    EXPECT_EQ(pc.machine.node_status_generation(), generation + 2) << "chat, then comment entry again";
    node_status_doing("comment entry");
    EXPECT_EQ(pc.machine.node_status_generation(), generation + 2) << "no change, nothing handed over";
}

TEST_F(NodeStatusTest, HowTheCallEndedIsTheFirstReasonGiven) {
    struct Case {
        const char* what;
        void (*end)();
        const char* ended;
    };
    for (const Case& c : {
             Case{"minutes used up",
                  [] {
                      DoorState.minutes_left = 0;
                      check_time_left();
                  },
                  "time expired"},
             Case{"four minutes without a key",
                  [] {
                      // One second past the limit of 4 * 60 = 240 seconds.
                      DoorState.last_activity = crt::time(nullptr) - 241;
                      check_inactivity();
                  },
                  "no response in 4 minutes"},
             Case{"F8", [] { hot_key(256 + 0x42); }, "sent back by the sysop"},
             Case{"the door's own end", [] { door_exit(0); }, "the door finished"},
             Case{"a failure", [] { door_exit(1); }, "the door failed"},
             Case{"a reason, then the way out",
                  [] {
                      // door_exit(0) alone would give "the door finished"; the reason set first
                      // has to survive it.
                      node_status_ended("carrier lost");
                      door_exit(0);
                  },
                  "carrier lost"},
         }) {
        // The first reason sticks, so every case needs a fresh call and an empty record, or it
        // would still show the ending of the case before.
        begin_local_call();
        NodeStatus = NodeStatusRecord{};
        EXPECT_EQ(ended_by(c.end), c.ended) << c.what;
    }
}

}  // namespace
}  // namespace quillo_test
