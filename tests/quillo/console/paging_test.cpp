// The greeting file with MORE paging, its markers and its graphics twin.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "console/output.h"
#include "console/paging.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "support/door_call_test.h"
#include "support/door_run.h"
#include "support/door_state_setup.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// Must match the door's output byte for byte, "Continous" included: the waits look for it and
// shows() searches for it, so a change to the prompt's wording has to be made here too.
constexpr const char* kMoreRedisplay = "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay";
constexpr const char* kAnyKey = "Press [Any Key] To Continue";

std::string numbered_lines(int count, int from = 1) {
    std::string text;
    char line[32];
    for (int i = from; i < from + count; ++i) {
        std::snprintf(line, sizeof line, "line %02d\r\n", i);
        text += line;
    }
    return text;
}

// The same text as numbered_lines() writes, without the line end, so that a test can put its own
// "\n" and the next row's text behind it.
std::string label(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "line %02d", i);
    return text;
}

// The snapshots join screen rows with "\n", so a text such as label(24) + "\n" + prompt checks
// that the two stand on neighbouring rows, not merely that both are present.
bool shows(const std::string& screen, const std::string& text) {
    return screen.find(text) != std::string::npos;
}

class Paging : public DoorCallTest {
protected:
    Paging() { page_length("24"); }
    void page_length(const std::string& lines, const std::string& graphics = "GR") {
        write_door_sys({{21, lines}, {20, graphics}});
    }
};

TEST_F(Paging, PromptsAfterEveryPageUntilTheCallerSaysNo) {
    dir.write_file("comment", numbered_lines(60));
    DoorResult result = run(Script()
                                .wait_for(kMoreRedisplay)
                                .snapshot()
                                .type("Y")
                                .wait_for(label(48))
                                .snapshot()
                                .type("n")  // upper-cased by the key reader
                                .wait_for(kAnyKey)
                                .snapshot()
                                .type(" ")
                                .wait_for(" 1:")
                                .type("\r"));
    ASSERT_EQ(result.snapshots.size(), 3u) << result.screen_text();
    EXPECT_TRUE(shows(result.snapshots[0], label(24) + "\n" + kMoreRedisplay)) << result.snapshots[0];
    EXPECT_FALSE(shows(result.snapshots[0], label(25)));
    EXPECT_TRUE(shows(result.snapshots[1], label(48) + "\n" + kMoreRedisplay)) << result.snapshots[1];
    EXPECT_FALSE(shows(result.snapshots[1], label(49)));
    // N: the prompt is erased, a newline, the clean-up's newline, then the any-key prompt.
    EXPECT_TRUE(shows(result.snapshots[2], label(48) + "\n\n\n" + kAnyKey)) << result.snapshots[2];
    EXPECT_FALSE(shows(result.snapshots[2], label(49)));
    EXPECT_EQ(result.exit_code, 0);
    // No steps left means that the door got as far as each wait and did not end before the script
    // did.
    EXPECT_EQ(result.steps_left, 0u);
}

TEST_F(Paging, ContinuousRunsToTheEnd) {
    dir.write_file("comment", numbered_lines(60));
    DoorResult result =
        run(Script().wait_for(kMoreRedisplay).type("C").wait_for(kAnyKey).snapshot().type(" \r"));
    ASSERT_EQ(result.snapshots.size(), 1u);
    EXPECT_TRUE(shows(result.snapshots[0], label(60))) << result.snapshots[0];
    EXPECT_FALSE(shows(result.snapshots[0], "MORE"));
}

TEST_F(Paging, RedisplayStartsAgainFromTheTop) {
    dir.write_file("comment", numbered_lines(30));
    DoorResult result = run(Script()
                                .wait_for(kMoreRedisplay)
                                .type("R")
                                .wait_for(label(1))  // the file's first line once more
                                .wait_for(kMoreRedisplay)
                                .snapshot()
                                .type("C")
                                .wait_for(kAnyKey)
                                .type(" \r"));
    ASSERT_EQ(result.snapshots.size(), 1u);
    // The second page prompt follows line 24 of the second showing.
    EXPECT_TRUE(shows(result.snapshots[0], label(23) + "\n" + label(24) + "\n" + kMoreRedisplay))
        << result.snapshots[0];
    EXPECT_FALSE(shows(result.snapshots[0], label(25)));
}

TEST_F(Paging, OtherKeysLeaveThePromptWaiting) {
    dir.write_file("comment", numbered_lines(30));
    DoorResult result = run(
        Script().wait_for(kMoreRedisplay).type("xq\t").snapshot().type("C").wait_for(kAnyKey).type(" \r"));
    ASSERT_EQ(result.snapshots.size(), 1u);
    EXPECT_TRUE(shows(result.snapshots[0], kMoreRedisplay));
    EXPECT_FALSE(shows(result.snapshots[0], label(25)));
}

TEST_F(Paging, PageLengthZeroNeverPrompts) {
    page_length("0");
    dir.write_file("comment", numbered_lines(60));
    DoorResult result = run(Script().wait_for(kAnyKey).snapshot().type(" \r"));
    ASSERT_EQ(result.snapshots.size(), 1u);
    // The empty row comes from the clean-up's newline after the file's own last line end. After an
    // N there are two, because the row of the erased prompt stays empty as well.
    EXPECT_TRUE(shows(result.snapshots[0], label(60) + "\n\n" + kAnyKey)) << result.snapshots[0];
    EXPECT_FALSE(shows(result.snapshots[0], "MORE"));
}

TEST_F(Paging, BraceFileIsNeverPaged) {
    dir.write_file("comment", std::string("{") + numbered_lines(60));
    DoorResult result = run(Script().wait_for(kAnyKey).snapshot().type(" \r"));
    ASSERT_EQ(result.snapshots.size(), 1u);
    EXPECT_TRUE(shows(result.snapshots[0], label(60))) << result.snapshots[0];
    EXPECT_FALSE(shows(result.snapshots[0], "MORE"));
    EXPECT_FALSE(shows(result.snapshots[0], "{"));
}

TEST_F(Paging, AtFileBreaksPagesWithTheAnyKeyPrompt) {
    dir.write_file("comment", std::string("@") + numbered_lines(30));
    DoorResult result = run(Script()
                                .wait_for(kAnyKey)
                                .snapshot()
                                .type("\x0b")  // Ctrl-K ends this prompt but not the display
                                .wait_for(label(30))
                                .wait_for(kAnyKey)
                                .snapshot()
                                .type(" \r"));
    ASSERT_EQ(result.snapshots.size(), 2u);
    EXPECT_TRUE(shows(result.snapshots[0], label(24) + "\n" + kAnyKey)) << result.snapshots[0];
    EXPECT_FALSE(shows(result.snapshots[0], label(25)));
    EXPECT_FALSE(shows(result.snapshots[0], "@"));
    EXPECT_TRUE(shows(result.snapshots[1], label(30))) << result.snapshots[1];
}

TEST_F(Paging, ControlKStopsARunningDisplay) {
    // Without page breaks no prompt can take the Ctrl-K, so it has to be noticed while the lines
    // are running.
    page_length("0");
    dir.write_file("comment", numbered_lines(99) + numbered_lines(99) + numbered_lines(99));
    DoorResult result =
        run(Script().wait_for(label(5)).type("\x0b").wait_for(kAnyKey).snapshot().type(" \r"));
    ASSERT_EQ(result.snapshots.size(), 1u);
    // Stopped at once, long before the end.
    EXPECT_TRUE(shows(result.snapshots[0], kAnyKey));
    EXPECT_FALSE(shows(result.snapshots[0], label(20))) << result.snapshots[0];
}

TEST_F(Paging, ControlZAndEmptyFiles) {
    // The literal is split because c and d are hex digits: written in one piece, the escape would
    // read on as \x1acd. The Ctrl-Z is neither shown nor taken as the end of the file, so the two
    // halves meet as "abcd".
    dir.write_file("comment",
                   "ab\x1a"
                   "cd\r\n");
    DoorResult result = run(Script().wait_for(kAnyKey).snapshot().type(" \r"));
    ASSERT_EQ(result.snapshots.size(), 1u);
    EXPECT_TRUE(shows(result.snapshots[0], "abcd")) << result.snapshots[0];

    // An empty file still counts as a greeting file: the any-key prompt follows it.
    dir.write_file("comment", "");
    result = run(Script().wait_for(kAnyKey).snapshot().type(" \r"));
    ASSERT_EQ(result.snapshots.size(), 1u);
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(Paging, GraphicsTwinForAnsiCallersOnly) {
    struct TwinCase {
        const char* graphics;
        bool plain;
        bool twin;
        const char* shown;
    } cases[] = {
        {"GR", true, true, "the graphics greeting"},
        {"NG", true, true, "the plain greeting"},
        {"GR", true, false, "the plain greeting"},
        {"GR", false, true, "Greetings John,"},  // the twin alone is not shown
    };
    for (const TwinCase& c : cases) {
        // Each case starts without either file, since the one before may have left both. Removing
        // a file that is not there is no error.
        std::filesystem::remove(dir.path() + "/comment");
        std::filesystem::remove(dir.path() + "/commentG");
        if (c.plain) dir.write_file("comment", "the plain greeting\r\n");
        if (c.twin) dir.write_file("commentG", "the graphics greeting\r\n");
        page_length("24", c.graphics);
        // The wait is the real check: if another greeting appears, the script stays at this step
        // and steps_left is not 0.
        DoorResult result = run(Script().wait_for(c.shown).type(" \r"));
        EXPECT_EQ(result.steps_left, 0u) << c.graphics << " " << c.plain << c.twin << "\n"
                                         << result.screen_text();
        EXPECT_EQ(result.exit_code, 0);
    }
}

}  // namespace
}  // namespace quillo_test

namespace quillo_test {
namespace {

// The path buffer holds the name, the graphics twin's G and the terminator:
// a longer name is shown as it is, its twin not looked for, nothing written
// past the buffer.
TEST(DisplayFile, TwinOnlyWhenItsNameFitsThePathBuffer) {
    ScratchDirectory dir;
    TestMachine pc;
    struct TwinCase {
        // A name of 38 characters, the G and the terminator take 40 bytes; a name of 39 would need
        // 41.
        size_t length;
        const char* shown;
    } cases[] = {{38, "the twin"}, {39, "the plain file"}, {60, "the plain file"}};
    for (const TwinCase& c : cases) {
        begin_local_call();
        // Set after begin_local_call(), which prepares the state for each case; the twin is meant
        // for ANSI callers only.
        DoorState.ansi = 1;
        std::string name(c.length, 'n');
        dir.write_file(name, std::string(c.shown) + "\r\n");
        dir.write_file(name + "G", "the twin\r\n");
        display_file(name.c_str());
        std::string screen;
        for (int row = 0; row < 25; ++row) screen += pc.machine.screen().row_bytes(row);
        EXPECT_NE(screen.find(c.shown), std::string::npos) << c.length;
        // One machine serves all the cases, and two of them expect the same text: left on the
        // screen, the output for length 39 would satisfy the check for length 60.
        clear_local();
    }
}

}  // namespace
}  // namespace quillo_test
