// The MORE check at a page boundary, and the cursor it hides and shows.
#include <gtest/gtest.h>

#include "console/paging.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "support/door_state_setup.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

class MoreCheck : public ::testing::Test {
protected:
    MoreCheck() {
        begin_local_call();
        DoorState.page_length = 24;
        DoorState.line_count = 23;  // the next newline fills the page
        DoorState.paging = 1;
        DoorState.display_mode = 1;
    }
    TestMachine pc;
};

// In continuous output a page boundary takes a waiting Ctrl-K or Ctrl-X,
// which brings the prompt back; any other key is only looked at and stays
// for the line it was typed for.
TEST_F(MoreCheck, ContinuousOutputTakesOnlyAStopKeyAtAPageEnd) {
    struct NonstopCase {
        uint16_t key;
        bool prompts;
    } cases[] = {
        {0x250B, true},   // Ctrl-K brings the prompt back (answered here by the Y behind it)
        {0x2D18, true},   // so does Ctrl-X
        {0x1E61, false},  // any other key stays where it is; the output runs on
    };
    for (const NonstopCase& c : cases) {
        DoorState.nonstop = 1;
        DoorState.line_count = 23;
        while (!pc.machine.keyboard().empty()) pc.machine.keyboard().pop();
        pc.machine.keyboard().push(c.key);
        pc.machine.keyboard().push(0x1559);  // Y
        more_check();
        EXPECT_EQ(DoorState.line_count, 0);
        EXPECT_EQ(DoorState.nonstop, c.prompts ? 0 : 1) << std::hex << c.key;
        // Both keys were taken when there was a prompt, neither when not.
        if (c.prompts) {
            EXPECT_TRUE(pc.machine.keyboard().empty()) << std::hex << c.key;
        } else {
            ASSERT_FALSE(pc.machine.keyboard().empty());
            EXPECT_EQ(pc.machine.keyboard().pop(), c.key);
            EXPECT_EQ(pc.machine.keyboard().pop(), 0x1559);
        }
    }
}

TEST_F(MoreCheck, NoAnswerAtThePromptForFourMinutesEndsTheCall) {
    DoorState.nonstop = 0;
    try {
        more_check();
        FAIL() << "the prompt returned without an answer";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    double waited = static_cast<double>(pc.clock.now_ns() - kDefaultStartNs) / 1e9;
    EXPECT_GT(waited, 240);
    EXPECT_LT(waited, 243);  // and the second-long pause after the message
}

TEST(CursorShape, HiddenWhileAFileScrollsAndShownAtPrompts) {
    TestMachine pc;
    set_cursor_visible(0);
    EXPECT_FALSE(pc.machine.screen().cursor_visible());
    EXPECT_EQ(pc.machine.screen().cursor_shape, 0x2000);
    set_cursor_visible(1);
    EXPECT_TRUE(pc.machine.screen().cursor_visible());
    EXPECT_EQ(pc.machine.screen().cursor_shape, 0x0607);  // colour text mode: lines 6 to 7
}

}  // namespace
}  // namespace quillo_test
