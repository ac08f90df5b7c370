// Calls whose drop file is DOOR32.SYS: a local call, a caller on the line the
// machine options wired, the connections QUILLO cannot open itself, and the
// start-up failures that name where the door looked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/door_call_test.h"
#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

using Door32Call = DoorCallTest;

TEST_F(Door32Call, LocalCall) {
    dir.write_file("door32.sys", door32_sys({{1, "0"}}, 11, "\n"));
    DoorResult result = run(Script()
                                .wait_for("Greetings Jane,")
                                .wait_for(" 1:")
                                .type("Read from DOOR32.SYS.\r")
                                .wait_for(" 2:")
                                .type("\r"));
    EXPECT_EQ(result.steps_left, 0u) << result.screen_text();
    EXPECT_EQ(result.exit_code, 0);
    // The comment file has CR LF line ends although the drop file had LF, and the caller's name in
    // capitals on a line of its own above the text.
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nJANE ROE\r\nRead from DOOR32.SYS.\r\n"),
              std::string::npos);
    EXPECT_TRUE(result.screen_contains(" 3 (Local) JANE ROE")) << result.screen_text();
}

// With COM1 wired by the machine options, that wiring wins over the handle.
TEST_F(Door32Call, TheWiringOfTheOptionsWins) {
    dir.write_file("DOOR32.SYS", door32_sys({{2, "77"}, {3, "38400"}}));
    caller_on_com1 = true;
    DoorResult result = run(Script()
                                .wait_for_caller("Greetings Jane,")
                                .wait_for_caller(" 1: ")
                                .caller_sends("Over the wired line\r")
                                .wait_for_caller(" 2: ")
                                .caller_sends("\r"));
    EXPECT_EQ(result.exit_code, 0) << result.screen_text();
    EXPECT_NE(dir.read_file("comment.txt").find("\r\nJANE ROE\r\nOver the wired line\r\n"),
              std::string::npos);
    EXPECT_TRUE(result.screen_contains(" 3 (38400) JANE ROE")) << result.screen_text();
}

TEST_F(Door32Call, AConnectionThatCannotBeOpenedEndsWithCodeOne) {
    struct Case {
        const char* type;
        const char* handle;
        const char* says;
    };
    for (const Case& c : {
             Case{"2", "-1", "DOOR32.SYS type 2, handle -1: no connection to open; wire COM1 with --com1"},
             Case{"1", "3", "DOOR32.SYS type 1 (serial), handle 3: wire COM1 with --com1 serial:DEVICE"},
             // the test machine's host cannot wire descriptors
             Case{"2", "9", "Cannot Use The Caller's Connection (DOOR32.SYS handle 9)"},
         }) {
        dir.write_file("DOOR32.SYS", door32_sys({{1, c.type}, {2, c.handle}}));
        // The script is empty: the door has to end by itself, without waiting for a key.
        DoorResult result = run(Script());
        EXPECT_EQ(result.exit_code, 1) << c.type << " " << c.handle;
        EXPECT_TRUE(result.screen_contains(c.says)) << result.screen_text();
        // The call ends before anything is written for the caller.
        EXPECT_FALSE(dir.exists("comment.txt"));
    }
}

TEST_F(Door32Call, StartUpFailuresSayWhereTheDoorLooked) {
    struct Case {
        const char* file_name;
        std::string text;
        const char* says;
    };
    for (const Case& c : {
             // With no file name nothing is written, so the door finds no drop file at all. The
             // expected text is only the beginning of the message; what follows DORINFOn.DEF is
             // not compared.
             Case{nullptr, "", "Could Not Read DOOR.SYS (no DOOR.SYS, DOOR32.SYS, CHAIN.TXT or DORINFOn.DEF"},
             Case{"DOOR32.SYS", door32_sys({}, 5), "DOOR32.SYS in . ends before the caller's name"},
             Case{"DOOR.SYS", door_sys({}, 9), "DOOR.SYS in . ends before the caller's name"},
         }) {
        // A DOOR32.SYS left from the case before would stand beside the short DOOR.SYS, and the
        // door might read that one instead.
        std::filesystem::remove(dir.path() + "/DOOR.SYS");
        std::filesystem::remove(dir.path() + "/DOOR32.SYS");
        if (c.file_name) dir.write_file(c.file_name, c.text);
        DoorResult result = run(Script());
        EXPECT_EQ(result.exit_code, 1) << c.says;
        EXPECT_TRUE(result.screen_contains(c.says)) << result.screen_text();
        // A failed start does not get as far as the closing "Returning to" message.
        EXPECT_FALSE(result.screen_contains("Returning to"));
    }
}

}  // namespace
}  // namespace quillo_test
