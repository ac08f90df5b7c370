// Time limits: inactivity and the caller's minutes, on the simulated clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/door_state.h"
#include "pc/program/crt.h"
#include "supervise/time_limits.h"
#include "support/door_call_test.h"
#include "support/door_run.h"
#include "support/door_state_setup.h"
#include "support/drop_files.h"
#include "support/key_words.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// Holds the door to its two limits, the caller's minutes and the time without an answer. The first
// tests set DoorState by hand, move the simulated clock and call check_time_left or
// check_inactivity directly; there the end of a call shows as a thrown ProcessExit. The later
// tests write a DOOR.SYS, run the whole door on a script and judge it by its screen, its simulated
// running time and comment.txt.
class TimeLeft : public ::testing::Test {
protected:
    TimeLeft() { begin_local_call(); }
    // Counts from the fixed start, not from the present time: calls do not add up, and a negative
    // number puts the clock before the start.
    void after_seconds(int seconds) {
        pc.clock.set_ns(kDefaultStartNs + static_cast<int64_t>(seconds) * pc::kNanosPerSecond);
    }
    TestMachine pc;
};

TEST_F(TimeLeft, WholeMinutesSinceTheStartAreTakenOff) {
    DoorState.minutes_left = 10;
    struct Case {
        int seconds;
        int16_t adjust;
        int16_t left;
    } cases[] = {{0, 0, 10}, {59, 0, 10}, {60, 0, 9}, {61, 0, 9}, {125, 0, 8}, {61, 5, 14}, {61, -5, 4}};
    // minutes_left stays 10 and time_left is worked out afresh each time: 61 s with adjust 5 gives
    // 10 + 5 - 1 = 14, even after the case at 125 s.
    for (const Case& c : cases) {
        DoorState.time_adjust = c.adjust;
        after_seconds(c.seconds);
        check_time_left();
        EXPECT_EQ(DoorState.time_left, c.left) << c.seconds << " s, adjust " << c.adjust;
    }
}

// Minutes left are a 16-bit word whatever DOOR.SYS lines 19 and 42 add up
// to: a time bank that takes the sum past 32,767 leaves the caller all the
// word holds, as the monitor's node list shows, and never wraps round to a
// count used up.
TEST_F(TimeLeft, TheSumStopsAtTheTopOfItsWord) {
    struct Case {
        int16_t minutes;
        int16_t adjust;
        int seconds;
        int16_t left;
    } cases[] = {
        {60, 32767, 0, 32767},       {32767, 32767, 0, 32767}, {32767, 1, 0, 32767},
        {32767, 32767, 7200, 32767}, {100, 32700, 60, 32767},  {30000, 2767, 60, 32766},
        {32767, 0, 120, 32765},
    };
    for (const Case& c : cases) {
        DoorState.minutes_left = c.minutes;
        DoorState.time_adjust = c.adjust;
        after_seconds(c.seconds);
        check_time_left();  // returns: the call goes on
        EXPECT_EQ(DoorState.time_left, c.left) << c.minutes << " + " << c.adjust << " after " << c.seconds;
        EXPECT_EQ(pc.machine.node_status().minutes_left, c.left) << c.minutes << " + " << c.adjust;
    }
}

TEST_F(TimeLeft, ClockSetBackAddsNoMinutesAndNeverTimesOut) {
    DoorState.minutes_left = 10;
    // -59 / 60 is 0; rounding down would give -1 and so 11 minutes.
    after_seconds(-59);  // truncated toward zero: nothing added
    check_time_left();
    EXPECT_EQ(DoorState.time_left, 10);
    after_seconds(-3600);
    // Activity 1000 s ahead of the clock makes the idle time negative; a ProcessExit from the
    // check would fail the test.
    DoorState.last_activity = crt::time(nullptr) + 1000;
    check_inactivity();  // returns: the call goes on
    SUCCEED();
}

TEST_F(TimeLeft, TimeUsedUpEndsTheCall) {
    DoorState.minutes_left = 1;
    after_seconds(60);
    try {
        check_time_left();
        FAIL() << "the call went on";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
    EXPECT_NE(pc.machine.screen().row_bytes(2).find("Your Time Has Expired!"), std::string::npos);
}

TEST_F(TimeLeft, WarningOnceForARemoteCallerOnly) {
    struct WarnCase {
        int16_t local_mode;
        int16_t minutes;
        bool warned;
    } cases[] = {{0, 3, true}, {0, 5, true}, {0, 6, false}, {1, 3, false}};
    for (const WarnCase& c : cases) {
        pc.machine.screen() = pc::Screen{};  // a clean screen for each case
        DoorState.local_mode = c.local_mode;
        DoorState.minutes_left = c.minutes;
        DoorState.warn_state = 0;
        // No minute is used yet, so each case is judged on its own minutes: 5 already warns, 6
        // does not.
        DoorState.start_time = crt::time(nullptr);
        check_time_left();
        // Minutes added and taken again do not bring a second warning.
        DoorState.time_adjust = 10;
        check_time_left();
        DoorState.time_adjust = 0;
        check_time_left();
        int warnings = 0;
        for (int row = 0; row < 25; ++row)
            if (pc.machine.screen().row_bytes(row).find("You Have Less Than 5 Minutes Left!") !=
                std::string::npos)
                ++warnings;
        EXPECT_EQ(warnings, c.warned ? 1 : 0) << c.minutes << " minutes, local " << c.local_mode;
        // 2 once warned; a remote caller with 6 minutes ends at 1, a local one stays at 0.
        EXPECT_EQ(DoorState.warn_state, c.warned ? 2 : c.local_mode ? 0 : 1);
    }
}

TEST_F(TimeLeft, InactivityLimitIsMoreThan240Seconds) {
    after_seconds(240);
    check_inactivity();
    // The check at 240 s must not itself count as activity, or only 1 s would have passed here.
    after_seconds(241);
    try {
        check_inactivity();
        FAIL() << "the call went on";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.code, 0);
    }
}

class TimedCall : public DoorCallTest {
protected:
    TimedCall() { write_door_sys(); }
};

TEST_F(TimedCall, FourMinutesWithoutAnAnswer) {
    DoorResult on_time = run(Script().wait_for(" 1:").advance_seconds(239.5).type("late but in time\r\r"));
    EXPECT_EQ(on_time.exit_code, 0);
    EXPECT_FALSE(on_time.screen_contains("No Response"));
    EXPECT_NE(dir.read_file("comment.txt").find("late but in time"), std::string::npos);
    std::filesystem::remove(dir.path() + "/comment.txt");  // or the caller would have commented before

    // The door looks for a key once more after the limit before the caller types.
    DoorResult too_late =
        run(Script().wait_for(" 1:").advance_seconds(241.5).advance_seconds(0.5).type("too late\r\r"));
    EXPECT_EQ(too_late.exit_code, 0);
    EXPECT_TRUE(too_late.screen_contains("No Response In 4 Minutes!")) << too_late.screen_text();
    EXPECT_TRUE(too_late.screen_contains("Returning to Test BBS."));
    EXPECT_FALSE(dir.exists("comment.txt"));
}

TEST_F(TimedCall, SteadyTypingOnOneLineIsStillTimedOut) {
    Script script;
    script.wait_for(" 1:");
    // Each key comes within 30 s of the one before, yet the call ends: keys within a line do not
    // restart the count.
    for (int i = 0; i < 9; ++i) script.type("x").advance_seconds(30);  // 270 s on one line
    DoorResult result = run(script);
    EXPECT_TRUE(result.screen_contains("No Response In 4 Minutes!")) << result.screen_text();
    EXPECT_LT(result.elapsed_seconds, 290);
    EXPECT_FALSE(dir.exists("comment.txt"));
}

TEST_F(TimedCall, NoMinutesLeftEndsTheCallAtTheFirstWait) {
    dir.write_file("DOOR.SYS", door_sys({{19, "0"}}));
    DoorResult result = run(Script());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.screen_contains("Your Time Has Expired!")) << result.screen_text();
    EXPECT_FALSE(result.screen_contains("Less Than 5 Minutes"));
    EXPECT_TRUE(result.screen_contains("Returning to Test BBS."));
}

// A time bank past the top of the word (WWIV's, Synchronet's banked minutes
// on DOOR.SYS line 42), and the sysop's Up key near it, leave the caller the
// most minutes the word holds; a sum below its bottom is no time at all.
TEST_F(TimedCall, ALargeTimeBankNeverEndsTheCall) {
    struct Case {
        const char* minutes;  // line 19
        const char* bank;     // line 42
        bool up_key;
        bool expired;
    } cases[] = {
        {"60", "32767", false, false},   {"32767", "32767", false, false}, {"2", "32765", true, false},
        {"32767", "32767", true, false}, {"10", "0", false, false},        {"-20000", "-20000", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.minutes) + " + " + c.bank + (c.up_key ? " and Up" : ""));
        std::filesystem::remove(dir.path() + "/comment.txt");
        dir.write_file("DOOR.SYS", door_sys({{19, c.minutes}, {42, c.bank}}));
        Script script;
        if (!c.expired) script.wait_for(" 1:");
        if (c.up_key) script.key(bios_key::kUp);
        script.type("still here\r\r");
        DoorResult result = run(script);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.ever_showed("Your Time Has Expired!"), c.expired) << result.screens_seen;
        EXPECT_EQ(dir.exists("comment.txt"), !c.expired);
    }
}

TEST_F(TimedCall, LocalCallerOutOfTimeMidLine) {
    dir.write_file("DOOR.SYS", door_sys({{19, "2"}}));
    // After the 100 s the script is empty and the waits run on to their deadlines until 120 s,
    // when 2 - 2 minutes leave 0.
    DoorResult result = run(Script().wait_for(" 1:").type("typed").advance_seconds(100));
    EXPECT_TRUE(result.screen_contains("Your Time Has Expired!")) << result.screen_text();
    EXPECT_FALSE(result.screen_contains("Less Than 5 Minutes"));  // never warned locally
    // Two minutes after the start, not at the inactivity limit.
    EXPECT_GE(result.elapsed_seconds, 120);
    EXPECT_LT(result.elapsed_seconds, 125);
}

}  // namespace
}  // namespace quillo_test
