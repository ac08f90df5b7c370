// A local call from start to end: the whole door on a test machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/door_call_test.h"
#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/golden_screen.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// The prompt as it reads with a limit of five lines. EntryEndsAfterTheLastAllowedLine sets other
// limits and so builds its own text to wait for.
constexpr const char* kPrompt = "Enter Your Comment Here (Up to 5 lines)";

// GoogleTest builds a new fixture object for each test, so the constructor writes DOOR.SYS before
// every test body. Tests that need another caller, or none, overwrite or delete that file
// afterwards.
class LocalCall : public DoorCallTest {
protected:
    LocalCall() { write_door_sys(); }
};

// The block one run appends: a blank line, the stars, date and time, the name, the lines.
std::regex block_pattern(const std::string& lines) {
    // The date is fixed, and the time may fall anywhere from 14:30:00 to 14:39:59, so a slow run
    // still matches. The callers use regex_match, which has to cover the whole file: an extra
    // block or a stray byte before or after fails. The lines go in unescaped, so characters that
    // are special in a regular expression keep that meaning.
    return std::regex("\r\n\\*{31}\r\n 12/22/26  14:3[0-9]:[0-5][0-9] \r\nJOHN Q PUBLIC\r\n" + lines);
}

TEST_F(LocalCall, GreetsTakesCommentsLogsThemAndReturns) {
    // Each wait holds the script until the door has printed that text. The snapshot has to come
    // before the last return, because that return ends the entry and the banner then clears the
    // comment box.
    DoorResult result = run(Script()
                                .wait_for("Greetings John,")
                                .wait_for("Thank you, Fred <<SysOp>>")
                                .wait_for(kPrompt)
                                .wait_for("├─────────┴")
                                .wait_for(" 1:")
                                .type("This door is fine.\r")
                                .wait_for(" 2:")
                                .type("Keep it!\r")
                                .wait_for(" 3:")
                                .snapshot()
                                .type("\r"));
    ASSERT_EQ(result.failure, "");
    EXPECT_EQ(result.steps_left, 0u) << result.screen_text();
    EXPECT_EQ(result.exit_code, 0);
    // The return typed after each line is logged as CR LF. The empty third line ends the entry and
    // leaves no trace in the file.
    EXPECT_TRUE(
        std::regex_match(dir.read_file("comment.txt"), block_pattern("This door is fine.\r\nKeep it!\r\n")))
        << dir.read_file("comment.txt");
    // The greeting and the comment box, two lines typed, the third asked for.
    ASSERT_EQ(result.snapshots.size(), 1u);
    // The size check just above is an ASSERT because indexing an empty vector here would be
    // undefined behaviour.
    EXPECT_EQ(snapshot_rows(result.snapshots[0]), golden(R"(
        |
        |
        |Greetings John,
        |
        |             Please help me determine the value of this door.
        |                Enter your comments on the next few lines.
        |
        |                       Thank you, Fred <<SysOp>>
        |
        |
        |                 Enter Your Comment Here (Up to 5 lines)
        |   ├─────────┴─────────┴─────────┴─────────┴─────────┴─────────┴──────────┤
        |
        | 1: This door is fine.
        | 2: Keep it!
        | 3:
        |
        |
        |
        |
        |
        |
        |
        | 1 (Local) JOHN Q PUBLIC                                           14:30  14:30
        | 12/20/26  TO =   42    Level = 100    U =    5    D =   10        [End]=Keys
    )"));
    // The banner cleared the screen; the farewell follows it. No host record,
    // so no credit was announced.
    EXPECT_EQ(screen_rows(result), golden(R"(
        |
        |QUILLO v2.1
        |Compile Date - 08/26/90
        |(C) Copyright 1990 QUILLO Software - All Rights Reserved
        |
        |
        |
        |Returning to Test BBS.
        |
        |
        |
        |
        |
        |
        |
        |
        |
        |
        |
        |
        |
        |
        |
        | 1 (Local) JOHN Q PUBLIC                                           14:30  14:30
        | 12/20/26  TO =   42    Level = 100    U =    5    D =   10        [End]=Keys
    )"));
}

TEST_F(LocalCall, ThanksCallerAfterTheLastLine) {
    DoorResult result = run(Script()
                                .wait_for(" 1:")
                                .type("one line\r\r")
                                .wait_for("Thank you John!  I appreciate your input!")
                                .wait_for("QUILLO v2.1"));
    EXPECT_EQ(result.steps_left, 0u) << result.screen_text();
    EXPECT_EQ(result.exit_code, 0);
}

// An entry that ends with no lines must not even create comment.txt, yet the call still finishes
// normally with the banner.
TEST_F(LocalCall, EmptyFirstLineLogsNothing) {
    DoorResult result = run(Script().wait_for(" 1:").type("\r"));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(dir.exists("comment.txt"));
    EXPECT_TRUE(result.screen_contains("QUILLO v2.1"));
    EXPECT_FALSE(result.screen_contains("Thank you John"));
}

// The limit counts characters, blanks included: "ab" and " x" have two and are kept, while "y" has
// one, so it ends the entry and is itself dropped.
TEST_F(LocalCall, LineShorterThanTwoCharactersEndsTheEntry) {
    // A blank and a letter is two characters and is logged as typed.
    DoorResult result =
        run(Script().wait_for(" 1:").type("ab\r").wait_for(" 2:").type(" x\r").wait_for(" 3:").type("y\r"));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(std::regex_match(dir.read_file("comment.txt"), block_pattern("ab\r\n x\r\n")))
        << dir.read_file("comment.txt");
    EXPECT_TRUE(result.screen_contains("Returning to Test BBS."));
}

TEST_F(LocalCall, EntryEndsAfterTheLastAllowedLine) {
    // A limit of zero or below still gives the caller one line, so "0" and "-3" both expect one
    // logged line.
    struct LinesCase {
        const char* max_lines;
        int typed;
        int logged;
    } cases[] = {{"2", 2, 2}, {"0", 1, 1}, {"-3", 1, 1}};
    for (const LinesCase& c : cases) {
        // The door appends to comment.txt, so the block of the previous case would break the
        // whole-file match. On the first pass there is nothing to delete, which remove reports by
        // returning false, not by throwing.
        std::filesystem::remove(dir.path() + "/comment.txt");
        dir.write_file("QUILLO.CNF", quillo_cnf(".", "Test BBS", "0", c.max_lines));
        Script script;
        // The prompt shows the configured value as it stands, for example "Up to -3 lines", even
        // though one line is accepted.
        script.wait_for(std::string("Up to ") + c.max_lines + " lines");
        // No empty line is typed at the end, so only the limit can end the entry.
        for (int i = 1; i <= c.typed; ++i) script.type("line " + std::to_string(i) + "\r");
        DoorResult result = run(script);
        EXPECT_EQ(result.exit_code, 0);
        // Had the door asked for one more line, it would have waited four
        // minutes for it.
        EXPECT_LT(result.elapsed_seconds, 60) << c.max_lines;
        std::string expected;
        for (int i = 1; i <= c.logged; ++i) expected += "line " + std::to_string(i) + "\r\n";
        EXPECT_TRUE(std::regex_match(dir.read_file("comment.txt"), block_pattern(expected))) << c.max_lines;
    }
}

TEST_F(LocalCall, LineEditorKeepsCaseErasesAndStopsAtItsRoom) {
    // Six characters more than the 69 that a line has room for.
    std::string long_line(75, 'z');
    DoorResult result = run(Script()
                                .wait_for(" 1:")
                                .type("Mixed Case\r")
                                .wait_for(" 2:")
                                .type("typo\b\bo\x7f")  // Backspace and DEL both erase
                                .type("ne\r")
                                .wait_for(" 3:")
                                .type("\b\bstart\r")  // nothing to erase at column 0
                                .wait_for(" 4:")
                                .type(long_line + "\r")
                                .wait_for(" 5:")
                                .type("\t\x1b"
                                      "a\r"));  // Tab and Esc are dropped
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(std::regex_match(dir.read_file("comment.txt"), block_pattern("Mixed Case\r\nty"
                                                                             "ne\r\nstart\r\n" +
                                                                             std::string(69, 'z') + "\r\n")))
        << dir.read_file("comment.txt");
}

TEST_F(LocalCall, SecondCallerAppendsASecondBlock) {
    run(Script().wait_for(" 1:").type("first caller\r\r"));
    // Only the caller's name changes between the runs; comment.txt stays in place so that the
    // second run has something to append to.
    dir.write_file("DOOR.SYS", door_sys({{10, "MARY SMITH"}}));
    DoorResult result = run(Script().wait_for(" 1:").type("second caller\r\r"));
    EXPECT_EQ(result.exit_code, 0);
    // Each block brings its own leading blank line, so the two follow each other with nothing else
    // between them.
    std::regex two_blocks(
        "\r\n\\*{31}\r\n 12/22/26  14:3[0-9]:[0-5][0-9] \r\nJOHN Q PUBLIC\r\nfirst caller\r\n"
        "\r\n\\*{31}\r\n 12/22/26  14:3[0-9]:[0-5][0-9] \r\nMARY SMITH\r\nsecond caller\r\n");
    EXPECT_TRUE(std::regex_match(dir.read_file("comment.txt"), two_blocks)) << dir.read_file("comment.txt");
}

TEST_F(LocalCall, ColoursReachTheLocalScreenOnlyForAGraphicsCaller) {
    // The first pair is spelled out to give the list its element type; the second can then be a
    // plain brace list.
    for (const auto& [graphics, banner_attribute] : {std::pair{"GR", 0x0B}, {"NG", 0x0E}}) {
        dir.write_file("DOOR.SYS", door_sys({{20, graphics}}));
        DoorResult result = run(Script().wait_for(kPrompt).type("\r"));
        EXPECT_EQ(result.exit_code, 0);
        // The banner is in cyan (graphics), or for a plain caller in the
        // bright yellow the status bar leaves on the local screen.
        int row = 0;
        while (row < 25 && result.row_text(row).find("QUILLO v2.1") == std::string::npos) ++row;
        // If the banner was not found, row is 25 and the lookup below would run past the last row,
        // so the test stops here.
        ASSERT_LT(row, 25);
        // Column 0 is enough, because the banner text starts at the left edge.
        EXPECT_EQ(static_cast<uint8_t>(result.attributes[static_cast<size_t>(row)][0]), banner_attribute)
            << graphics;
    }
}

TEST_F(LocalCall, MissingConfigurationFile) {
    struct ConfigCase {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"missing.cnf"}, "Could Not Read missing.cnf"},
        {{"missing.cnf", "QUILLO.CNF"}, "Could Not Read missing.cnf"},  // only the first argument counts
    };
    // QUILLO.CNF is still present during this loop, so the second case shows that the door does
    // not fall back to a later argument. That is why the file is deleted only afterwards.
    for (const ConfigCase& c : cases) {
        DoorRun door;
        door.args = c.args;
        DoorResult result = run(Script(), door);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(result.screen_contains(c.message)) << result.screen_text();
        EXPECT_FALSE(result.screen_contains("Returning to"));
    }
    // Without an argument, QUILLO.CNF in the current directory.
    std::filesystem::remove(dir.path() + "/QUILLO.CNF");
    DoorResult result = run(Script());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.screen_contains("Could Not Read QUILLO.CNF"));
}

TEST_F(LocalCall, MissingDoorSysNamesTheModesFile) {
    std::filesystem::remove(dir.path() + "/DOOR.SYS");
    // The third configuration value selects which drop file is read: "0" for DOOR.SYS, "1" for
    // PCBOARD.SYS. Neither exists here, so the message reveals the choice.
    for (const auto& [pcboard, message] :
         {std::pair{"0", "Could Not Read DOOR.SYS"}, {"1", "Could Not Read PCBOARD.SYS"}}) {
        dir.write_file("QUILLO.CNF", quillo_cnf(".", "Test BBS", pcboard));
        DoorResult result = run(Script());
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(result.screen_contains(message)) << result.screen_text();
        EXPECT_FALSE(result.screen_contains("Returning to"));
    }
}

// With the drop-file folder from the machine (--drop-dir), line 1 is not
// used: one too long for it is no reason to refuse the call, and the folder
// may be longer than line 1 could hold.
TEST_F(LocalCall, ADropFileFolderFromTheMachineTakesThePlaceOfLineOne) {
    std::string folder = "drop-file-folder-with-a-name-longer-than-forty-nine-characters/node7";
    // The caller in this folder has a different name and the usual DOOR.SYS is deleted, so a
    // greeting to Mary proves which file was read.
    dir.write_file(folder + "/DOOR.SYS", door_sys({{10, "MARY SMITH"}}));
    std::filesystem::remove(dir.path() + "/DOOR.SYS");
    dir.write_file("QUILLO.CNF", quillo_cnf(std::string(50, 'd')));
    DoorRun door;
    door.environment = {{"QUILLODROP", folder}};
    door.script.wait_for("Greetings Mary,").wait_for(" 1:").type("\r");
    DoorResult result = run_door(door);
    EXPECT_EQ(result.steps_left, 0u) << result.screen_text();
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(LocalCall, ConfigurationValuesThatDoNotFitAreRefused) {
    // Each value is exactly one character over its limit, 50 against 49 and 60 against 59, so an
    // off-by-one in the check would show.
    struct RefusalCase {
        std::string config;
        const char* message;
    } cases[] = {
        {quillo_cnf(std::string(50, 'd')), "The BBS directory in QUILLO.CNF is longer than 49 characters"},
        {quillo_cnf(".", std::string(60, 'n')), "The BBS name in QUILLO.CNF is longer than 59 characters"},
    };
    for (const RefusalCase& c : cases) {
        dir.write_file("QUILLO.CNF", c.config);
        DoorResult result = run(Script());
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(result.screen_contains(c.message)) << result.screen_text();
    }
    // At the limits both are taken.
    dir.write_file("QUILLO.CNF", quillo_cnf(".", std::string(59, 'n')));
    DoorResult result = run(Script().wait_for(" 1:").type("\r"));
    EXPECT_EQ(result.exit_code, 0);
    // The full stop right after the name shows that all 59 characters came through uncut.
    EXPECT_TRUE(result.screen_contains("Returning to " + std::string(59, 'n') + "."));
}

}  // namespace
}  // namespace quillo_test

namespace quillo_test {
namespace {

TEST(FullDisk, CommentsThatCannotBeWrittenGiveNoThanksAndNoCredit) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf(".", "Test BBS", "0", "5", "10"));
    dir.write_file("DOOR.SYS", door_sys());
    std::string record(141, 'z');
    dir.write_file("ZELDOS.DAT", record);
    DoorRun run;
    // The blank line and the row of stars take 35 bytes with their line ends, so the limit of 40
    // falls inside the date line, before any of the caller's text.
    run.file_size_limit = 40;  // the disk fills up in the middle of the block
    run.script.wait_for(" 1:").type("lost to a full disk\r\r").wait_for("Could Not Write comment.txt");
    DoorResult result = run_door(run);
    // A failed write does not end the door with an error code; the call still finishes normally.
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.steps_left, 0u) << "the sysop is told";
    EXPECT_FALSE(result.screen_contains("Thank you John"));
    // The record is compared byte for byte with what was written before the run.
    EXPECT_EQ(dir.read_file("ZELDOS.DAT"), record) << "no credit for a comment that was not kept";
}

}  // namespace
}  // namespace quillo_test
