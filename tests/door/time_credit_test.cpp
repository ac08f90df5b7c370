// The time credit: which host record gains it, by how much, and what is kept.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// Fills the record with a repeating 53-byte pattern from 0x41 up, so that changed or shifted bytes
// show, then stores value at offset, low byte first: 10 becomes 0A 00. Both bytes must lie inside
// size.
std::string record_with_word(size_t size, size_t offset, int16_t value) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(0x41 + i % 53));
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
    return bytes;
}

// The casts to uint8_t stop a byte of 0x80 or more from being sign-extended, which would spoil the
// high byte in the OR.
int16_t word_at(const std::string& bytes, size_t offset) {
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[offset]) | static_cast<uint8_t>(bytes[offset + 1])
                                                                          << 8);
}

// Each test gets its own fixture object, with a scratch folder that already holds a DOOR.SYS.
class TimeCredit : public ::testing::Test {
protected:
    TimeCredit() { dir.write_file("DOOR.SYS", door_sys()); }
    // Writes the configuration and runs the door to its end, so host records must be in place
    // before the call. The first return enters the comment, the second leaves the next line empty.
    // pcboard "1" selects PCBOARD.SYS, "0" ZELDOS.DAT.
    DoorResult comment(const std::string& pcboard, const std::string& credit,
                       const std::string& max_lines = "5") {
        dir.write_file("QUILLO.CNF", quillo_cnf(".", "Test BBS", pcboard, max_lines, credit));
        DoorRun run;
        run.script.wait_for(" 1:").type("A comment.\r\r");
        return run_door(run);
    }
    ScratchDirectory dir;
};

TEST_F(TimeCredit, PcboardRecordGainsTheCreditAndKeepsEveryOtherByte) {
    std::string before = record_with_word(128, 78, 10);
    dir.write_file("PCBOARD.SYS", before);
    // Both records exist, so a credit given to the wrong one would be noticed.
    dir.write_file("ZELDOS.DAT", record_with_word(141, 103, 0));
    std::string zeldos_before = dir.read_file("ZELDOS.DAT");
    DoorResult result = comment("1", "5");
    EXPECT_EQ(result.exit_code, 0);
    std::string after = dir.read_file("PCBOARD.SYS");
    ASSERT_EQ(after.size(), 128u);
    // 10 + 5 = 15. The word fills bytes 78 and 79, so the comparisons cover 0 to 77 and 80 onward.
    EXPECT_EQ(word_at(after, 78), 15);
    EXPECT_EQ(after.substr(0, 78), before.substr(0, 78));
    EXPECT_EQ(after.substr(80), before.substr(80));
    EXPECT_EQ(dir.read_file("ZELDOS.DAT"), zeldos_before);  // the other mode's record untouched
}

TEST_F(TimeCredit, ZeldosRecordInItsMode) {
    std::string before = record_with_word(141, 103, 0);
    dir.write_file("ZELDOS.DAT", before);
    dir.write_file("PCBOARD.SYS", record_with_word(128, 78, 10));
    std::string pcboard_before = dir.read_file("PCBOARD.SYS");
    DoorResult result = comment("0", "5");
    std::string after = dir.read_file("ZELDOS.DAT");
    ASSERT_EQ(after.size(), 141u);
    // Here the word fills bytes 103 and 104 of 141, and starts at 0, so it ends as the bare
    // credit.
    EXPECT_EQ(word_at(after, 103), 5);
    EXPECT_EQ(after.substr(0, 103), before.substr(0, 103));
    EXPECT_EQ(after.substr(105), before.substr(105));
    EXPECT_EQ(dir.read_file("PCBOARD.SYS"), pcboard_before);
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(TimeCredit, ShortRecordIsWrittenBackWhole) {
    // The file is 28 bytes short of the 128-byte record: the door is to add the missing bytes as
    // zeros and keep bytes 80 to 99.
    std::string before = record_with_word(100, 78, 10);
    dir.write_file("PCBOARD.SYS", before);
    comment("1", "5");
    std::string after = dir.read_file("PCBOARD.SYS");
    ASSERT_EQ(after.size(), 128u);
    EXPECT_EQ(word_at(after, 78), 15);
    EXPECT_EQ(after.substr(80, 20), before.substr(80, 20));
    EXPECT_EQ(after.substr(100), std::string(28, '\0'));
}

TEST_F(TimeCredit, LongerRecordKeepsItsTail) {
    // The 72 bytes past the 128-byte record must survive the update.
    std::string before = record_with_word(200, 78, 10);
    dir.write_file("PCBOARD.SYS", before);
    comment("1", "5");
    std::string after = dir.read_file("PCBOARD.SYS");
    ASSERT_EQ(after.size(), 200u);
    EXPECT_EQ(word_at(after, 78), 15);
    EXPECT_EQ(after.substr(128), before.substr(128));
}

TEST_F(TimeCredit, MissingRecordGivesNoCreditAndIsNotCreated) {
    // No PCBOARD.SYS is written beforehand, so the door must neither create one nor announce a
    // credit.
    DoorResult result = comment("1", "5");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(dir.exists("PCBOARD.SYS"));
    EXPECT_FALSE(result.screen_contains("earned"));
}

TEST_F(TimeCredit, MessageNamesTheCreditWhileTheRecordGainsTheWholeAdjustment) {
    dir.write_file("DOOR.SYS", door_sys({{42, "10"}}));
    dir.write_file("PCBOARD.SYS", record_with_word(128, 78, 0));
    DoorRun run;
    dir.write_file("QUILLO.CNF", quillo_cnf(".", "Test BBS", "1", "5", "5"));
    run.script.wait_for(" 1:")
        .type("A comment.\r\r")
        .wait_for("You have just earned 5 minutes online credit!");
    DoorResult result = run_door(run);
    EXPECT_EQ(result.steps_left, 0u) << result.screen_text();
    EXPECT_EQ(word_at(dir.read_file("PCBOARD.SYS"), 78), 15);
}

TEST_F(TimeCredit, NoCreditWithoutPositiveMinutes) {
    for (const char* credit : {"0", "-5", "junk"}) {
        // The three runs share one folder, so the comment file of the previous round is removed to
        // start each alike; on the first round there is nothing to remove.
        std::filesystem::remove(dir.path() + "/comment.txt");
        std::string before = record_with_word(141, 103, 7);
        dir.write_file("ZELDOS.DAT", before);
        DoorResult result = comment("0", credit);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(dir.read_file("ZELDOS.DAT"), before) << credit;
    }
}

TEST_F(TimeCredit, WordAfterTheLineCountLeavesTheCreditAtZero) {
    // Line 6 "3 lines" makes the read of line 7 fail on the word.
    std::string before = record_with_word(141, 103, 7);
    dir.write_file("ZELDOS.DAT", before);
    dir.write_file("QUILLO.CNF", ".\r\nTest BBS\r\n0\r\n4\r\n3E8\r\n3 lines\r\n10\r\n");
    DoorRun run;
    run.script.wait_for("Up to 3 lines").type("A comment.\r\r");
    DoorResult result = run_door(run);
    EXPECT_EQ(result.steps_left, 0u) << result.screen_text();
    EXPECT_EQ(dir.read_file("ZELDOS.DAT"), before);
}

}  // namespace
}  // namespace quillo_test
