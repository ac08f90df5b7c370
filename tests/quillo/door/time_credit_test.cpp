// The time credit: which host record gains it, by how much, and what is kept.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

std::string record_with_word(size_t size, size_t offset, int16_t value) {
    std::string bytes;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(0x41 + i % 53));
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
    return bytes;
}

// Files the door's DOS made as temporaries (eight hexadecimal digits) in a folder.
int temporary_files(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.size() == 8 && name.find_first_not_of("0123456789ABCDEF") == std::string::npos) ++count;
    }
    return count;
}

int16_t word_at(const std::string& bytes, size_t offset) {
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[offset]) | static_cast<uint8_t>(bytes[offset + 1])
                                                                          << 8);
}

class TimeCredit : public ::testing::Test {
protected:
    TimeCredit() { dir.write_file("DOOR.SYS", door_sys()); }
    DoorResult comment(const std::string& pcboard, const std::string& credit,
                       const std::string& max_lines = "5") {
        dir.write_file("QUILLO.CNF", quillo_cnf(".", "Test BBS", pcboard, max_lines, credit));
        DoorRun run;
        run.script.wait_for(" 1:").type("A comment.\r\r");
        return run_door(run);
    }
    ScratchDirectory dir;
};

// The record of the mode QUILLO.CNF line 3 names gains the credit in its
// 16-bit word, which stops at 32,767 instead of wrapping: the caller is told
// the minutes that were really added; every other byte is kept, and the
// other mode's record is left alone.
TEST_F(TimeCredit, RecordGainsTheCreditAndKeepsEveryOtherByte) {
    struct Case {
        const char* pcboard;
        int16_t before;
        const char* credit;
        int16_t after;
        int credited;  // the minutes the caller is told of (0: no credit)
    } cases[] = {
        {"1", 10, "5", 15, 5},           {"0", 0, "5", 5, 5},
        {"0", 32763, "10", 32767, 4},  // 4 of the 10 fit
        {"1", 32767, "10", 32767, 0},  // none fits: no credit, the record as it was
        {"0", -32768, "10", -32758, 10},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir.path() + "/comment.txt");
        const bool pcboard = std::string(c.pcboard) == "1";
        const char* file = pcboard ? "PCBOARD.SYS" : "ZELDOS.DAT";
        const char* other = pcboard ? "ZELDOS.DAT" : "PCBOARD.SYS";
        const size_t size = pcboard ? 128 : 141;
        const size_t offset = pcboard ? 78 : 103;
        std::string before = record_with_word(size, offset, c.before);
        std::string other_before = pcboard ? record_with_word(141, 103, 0) : record_with_word(128, 78, 10);
        dir.write_file(file, before);
        dir.write_file(other, other_before);
        DoorResult result = comment(c.pcboard, c.credit);
        EXPECT_EQ(result.exit_code, 0);
        std::string after = dir.read_file(file);
        ASSERT_EQ(after.size(), size) << file;
        EXPECT_EQ(word_at(after, offset), c.after) << file << " from " << c.before;
        EXPECT_EQ(after.substr(0, offset), before.substr(0, offset)) << file;
        EXPECT_EQ(after.substr(offset + 2), before.substr(offset + 2)) << file;
        EXPECT_EQ(dir.read_file(other), other_before) << "the other mode's record untouched";
        if (c.credited > 0) {
            EXPECT_TRUE(result.ever_showed("You have just earned " + std::to_string(c.credited) +
                                           " minutes online credit!"))
                << result.screens_seen;
        } else {
            EXPECT_FALSE(result.ever_showed("earned")) << result.screens_seen;
            EXPECT_TRUE(
                result.ever_showed(std::string("No credit given: ") + file + " in . has no room for it"))
                << result.screens_seen;
        }
    }
}

// The door's own time adjustment is a 16-bit word too: DOOR.SYS line 42 near
// its top leaves room for part of the credit only, and the log says so.
TEST_F(TimeCredit, TheAdjustmentStopsAtItsLimitAndTheLogSaysSo) {
    dir.write_file("DOOR.SYS", door_sys({{19, "0"}, {42, "32760"}}, 52, "\r\n"));
    dir.write_file("QUILLO.CNF", quillo_cnf(".", "Test BBS", "0", "5", "10"));
    DoorRun run;
    run.environment = {{"QUILLOCREDIT", "door-sys"}, {"QUILLOLOG", dir.path() + "/sysop.log"}};
    run.script.wait_for(" 1:").type("A comment.\r\r");
    DoorResult result = run_door(run);
    EXPECT_EQ(dir.read_file("DOOR.SYS"), door_sys({{19, "0"}, {42, "32767"}}, 52, "\r\n"));
    EXPECT_TRUE(result.ever_showed("You have just earned 7 minutes online credit!")) << result.screens_seen;
    EXPECT_NE(dir.read_file("sysop.log")
                  .find("credit: 7 minutes, written to DOOR.SYS (10 asked for: the caller's time adjustment "
                        "stops at 32767)"),
              std::string::npos)
        << dir.read_file("sysop.log");
}

// A short record is written back whole, and the sysop hears of it: a
// PCBOARD.SYS that holds its credit word, a ZELDOS.DAT that ends before it.
TEST_F(TimeCredit, ShortRecordIsWrittenBackWholeAndTheSysopIsTold) {
    std::string before = record_with_word(100, 78, 10);
    dir.write_file("PCBOARD.SYS", before);
    DoorResult result = comment("1", "5");
    std::string after = dir.read_file("PCBOARD.SYS");
    ASSERT_EQ(after.size(), 128u);
    EXPECT_EQ(word_at(after, 78), 15);
    EXPECT_EQ(after.substr(80, 20), before.substr(80, 20));
    EXPECT_EQ(after.substr(100), std::string(28, '\0'));
    EXPECT_TRUE(result.ever_showed("PCBOARD.SYS in . was 100 bytes, short of its 128: written back whole"))
        << result.screens_seen;

    std::filesystem::remove(dir.path() + "/comment.txt");
    dir.write_file("ZELDOS.DAT", std::string(50, 'z'));
    result = comment("0", "5");
    after = dir.read_file("ZELDOS.DAT");
    ASSERT_EQ(after.size(), 141u);
    EXPECT_EQ(after.substr(0, 50), std::string(50, 'z'));
    EXPECT_EQ(word_at(after, 103), 5);
    EXPECT_TRUE(
        result.ever_showed("ZELDOS.DAT in . was 50 bytes, short of its 141: written back whole, its time"))
        << result.screens_seen;
}

TEST_F(TimeCredit, LongerRecordKeepsItsTail) {
    std::string before = record_with_word(200, 78, 10);
    dir.write_file("PCBOARD.SYS", before);
    comment("1", "5");
    std::string after = dir.read_file("PCBOARD.SYS");
    ASSERT_EQ(after.size(), 200u);
    EXPECT_EQ(word_at(after, 78), 15);
    EXPECT_EQ(after.substr(128), before.substr(128));
}

TEST_F(TimeCredit, MissingRecordGivesNoCreditAndIsNotCreated) {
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
    // DOOR.SYS line 42 gives the run an adjustment of its own, so a record
    // rewritten for no credit would show it.
    dir.write_file("DOOR.SYS", door_sys({{42, "10"}}));
    for (const char* credit : {"0", "-5", "junk"}) {
        std::filesystem::remove(dir.path() + "/comment.txt");
        std::string before = record_with_word(141, 103, 7);
        dir.write_file("ZELDOS.DAT", before);
        DoorResult result = comment("0", credit);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(dir.read_file("ZELDOS.DAT"), before) << credit;
        EXPECT_FALSE(result.ever_showed("earned")) << credit;
    }
}

// The targets a BBS reads back, chosen by the machine (--credit): each file's
// bytes after a comment worth 10 minutes, and what the caller is told.
TEST_F(TimeCredit, EachTargetGetsItsBytes) {
    std::string door_sys_before = door_sys({{42, "5"}}, 52, "\r\n");
    std::string door_sys_after = door_sys({{42, "15"}}, 52, "\r\n");
    struct Case {
        const char* target;
        std::string drop_file;  // DOOR.SYS, or DOOR32.SYS when it starts with "DOOR32:"
        const char* file;       // the file the credit goes to
        std::string expected;   // its bytes afterwards ("": not there)
        bool announced;
        const char* local_note;  // what the sysop sees when no credit was given
    };
    const std::string door32 =
        "0\r\n-1\r\n38400\r\nSynchronet\r\n17\r\nJOHN Q PUBLIC\r\nJQP\r\n100\r\n60\r\n1\r\n1\r\n";
    for (const Case& c : {
             Case{"moduser", door_sys_before, "MODUSER.DAT", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n10\r\n", true,
                  nullptr},
             // with DOOR32.SYS too: the minutes added, not line 42's value
             Case{"moduser", "DOOR32:" + door32, "MODUSER.DAT", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n10\r\n",
                  true, nullptr},
             // line 42 is the absolute credit: 5 + 10, every other byte kept
             Case{"door-sys", door_sys_before, "DOOR.SYS", door_sys_after, true, nullptr},
             Case{"door-sys", door_sys({{42, "-3"}}, 52, "\n"), "DOOR.SYS", door_sys({{42, "7"}}, 52, "\n"),
                  true, nullptr},
             Case{"door-sys", door_sys({{42, "5"}}, 45, "\r\n"), "DOOR.SYS",
                  door_sys({{42, "15"}}, 45, "\r\n"), true, nullptr},
             // no line 42 to write: nothing changes, nothing is announced
             Case{"door-sys", door_sys({}, 41, "\r\n"), "DOOR.SYS", door_sys({}, 41, "\r\n"), false,
                  "No credit given: DOOR.SYS in . has no line 42"},
             Case{"door-sys", "DOOR32:" + door32, "DOOR.SYS", "", false,
                  "No credit given: DOOR.SYS in . is not there: the drop file is DOOR32.SYS"},
             // the default target with no record: the caller hears of no credit
             Case{"host-record", door_sys_before, "ZELDOS.DAT", "", false,
                  "No credit given: ZELDOS.DAT in . could not be read"},
         }) {
        SCOPED_TRACE(std::string(c.target) + " " + c.drop_file.substr(0, 10));
        std::filesystem::remove(dir.path() + "/comment.txt");
        std::filesystem::remove(dir.path() + "/DOOR.SYS");
        std::filesystem::remove(dir.path() + "/DOOR32.SYS");
        std::filesystem::remove(dir.path() + "/MODUSER.DAT");
        if (c.drop_file.rfind("DOOR32:", 0) == 0)
            dir.write_file("DOOR32.SYS", c.drop_file.substr(7));
        else
            dir.write_file("DOOR.SYS", c.drop_file);
        dir.write_file("QUILLO.CNF", quillo_cnf(".", "Test BBS", "0", "5", "10"));
        DoorRun run;
        run.environment = {{"QUILLOCREDIT", c.target}};
        // (DOOR32.SYS has no page length: at 0, a key typed ahead of a newline is taken by the MORE check)
        run.script.wait_for(" 1:").type("A comment.\r").wait_for(" 2:").type("\r");
        run.script.wait_for("Thank you John!").snapshot();
        DoorResult result = run_door(run);
        EXPECT_EQ(result.exit_code, 0);
        ASSERT_EQ(result.snapshots.size(), 1u) << result.screen_text();
        const std::string& thanks = result.snapshots[0];
        if (c.expected.empty())
            EXPECT_FALSE(dir.exists(c.file));
        else
            EXPECT_EQ(dir.read_file(c.file), c.expected);
        EXPECT_EQ(temporary_files(dir.path()), 0) << "no temporary file left";
        EXPECT_EQ(thanks.find("You have just earned 10 minutes online credit!") != std::string::npos,
                  c.announced)
            << thanks;
        if (c.local_note) {
            EXPECT_NE(thanks.find(c.local_note), std::string::npos) << thanks;
        }
    }
}

// A credit that did not reach the disk is no credit: the caller is not told
// of one, the sysop sees why, and the target keeps what it held.
TEST_F(TimeCredit, ACreditThatCannotBeWrittenIsNotAnnounced) {
    // A DOOR.SYS longer than any is left whole, never cut to what was read.
    std::string long_door_sys = door_sys({{42, "5"}});
    while (long_door_sys.size() <= 40'000) long_door_sys += std::string(78, 'x') + "\r\n";
    struct Case {
        const char* name;
        const char* target;
        std::function<void(const ScratchDirectory&)> set_up;
        const char* drop_folder;  // where DOOR.SYS and the records are ("": the current one)
        const char* file;         // the credit's target
        std::string kept;         // its bytes afterwards
        const char* note;         // what the sysop sees
    };
    auto make_directory = [](const char* name) {
        return [name](const ScratchDirectory& where) {
            std::filesystem::create_directory(where.path() + "/" + name);
        };
    };
    auto write = [](const char* name, const std::string& bytes) {
        return [name, bytes](const ScratchDirectory& where) { where.write_file(name, bytes); };
    };
    const Case cases[] = {
        // a directory where the file or the temporary beside DOOR.SYS would go
        {"MODUSER.DAT a directory", "moduser", make_directory("MODUSER.DAT"), "", "DOOR.SYS",
         door_sys({{42, "5"}}), "No credit given: MODUSER.DAT in . could not be written"},
        // where the temporary beside DOOR.SYS was written before: no longer in the way
        {"DOORSYS.$$$ a directory", "door-sys", make_directory("DOORSYS.$$$"), "", "DOOR.SYS",
         door_sys({{42, "15"}}), "You have just earned 10 minutes"},
        {"DOOR.SYS over 32 KB", "door-sys", write("DOOR.SYS", long_door_sys), "", "DOOR.SYS", long_door_sys,
         "No credit given: DOOR.SYS in . is longer than 32 KB"},
        // a shared folder (sticky, another user's) whose DOOR.SYS is
        // another user's too: the temporary is made, the rename over it refused
        {"the rename refused", "door-sys",
         [](const ScratchDirectory& where) {
             std::string shared = where.path() + "/shared";
             std::filesystem::create_directory(shared);
             where.write_file("shared/DOOR.SYS", door_sys({{42, "5"}}));
             if (chown(shared.c_str(), 4242, 4242) != 0 || chmod(shared.c_str(), 01777) != 0 ||
                 chown((shared + "/DOOR.SYS").c_str(), 4243, 4243) != 0)
                 ADD_FAILURE() << "cannot give the shared folder away: " << std::strerror(errno);
         },
         "shared", "shared/DOOR.SYS", door_sys({{42, "5"}}),
         "No credit given: DOOR.SYS in shared could not be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory fresh;
        fresh.write_file("DOOR.SYS", door_sys({{42, "5"}}));
        fresh.write_file("QUILLO.CNF", quillo_cnf());
        c.set_up(fresh);
        DoorRun run;
        run.environment = {{"QUILLOCREDIT", c.target}};
        if (*c.drop_folder) run.environment.emplace_back("QUILLODROP", c.drop_folder);
        run.honour_file_modes = true;
        run.script.wait_for(" 1:").type("A comment.\r\r").wait_for("Thank you John!").snapshot();
        DoorResult result = run_door(run);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_NE(fresh.read_file("comment.txt").find("A comment."), std::string::npos)
            << "the comment is logged";
        EXPECT_EQ(fresh.read_file(c.file), c.kept) << c.file;
        std::string folder = *c.drop_folder ? fresh.path() + "/" + c.drop_folder : fresh.path();
        EXPECT_EQ(temporary_files(folder), 0) << "no temporary file left";
        ASSERT_EQ(result.snapshots.size(), 1u) << result.screen_text();
        if (std::string(c.note).find("earned") == std::string::npos) {
            EXPECT_EQ(result.snapshots[0].find("earned"), std::string::npos) << result.snapshots[0];
        }
        EXPECT_NE(result.snapshots[0].find(c.note), std::string::npos) << result.snapshots[0];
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
