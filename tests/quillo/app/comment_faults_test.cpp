// The comment log and the host record when things go wrong around the door:
// a disk that fills up, another program holding a lock, a log that cannot be
// opened. Nothing typed may tear a block, no held lock may hang the call,
// and the sysop is told every time.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// An earlier caller's block, as another node left it.
const std::string kEarlierLog =
    "\r\n*******************************\r\n 12/21/26  09:15:02 \r\nMARY ROE\r\n"
    "an earlier comment that must stay as it is, byte for byte\r\n"
    "and a second line of it, to give the file some length....\r\n";
// The record of the caller online: ZELDOS.DAT, 141 bytes, credit word at 103.
const std::string kRecord(141, 'z');

struct FaultCase {
    const char* name;
    std::optional<std::string> log;  // comment.txt before the call (none: absent)
    std::map<int, std::string> door_sys_changes;
    bool caller = false;  // a caller on COM1, else a local call
    long file_size_limit = 0;
    int lock_wait_seconds = 10;
    bool log_read_only = false;
    Script script;
    int exit_code;
    std::vector<std::string> shown;      // on the local screen at some time
    std::vector<std::string> not_shown;  // never on the local screen
    // comment.txt after: the earlier log followed by a block with these
    // lines, or (empty) exactly the earlier log.
    std::vector<std::string> block_lines;
    bool credited;  // the record was rewritten with the credit
    double min_seconds;
    double max_seconds;
    // In the sysop's log (or, where the log cannot be written, on the
    // local screen): a comment not logged is kept there, line by line.
    std::vector<std::string> kept = {};
    size_t log_before = 0;  // bytes in the sysop's log before the call
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) {
    return out << c.name;
}

std::string regex_escape(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

class CommentFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CommentFaults, NothingTornNothingHungAndTheSysopIsTold) {
    const FaultCase& c = GetParam();
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf(".", "Test BBS", "0", "5", "10"));
    std::map<int, std::string> changes = c.door_sys_changes;
    if (c.caller) changes[1] = "COM1:";
    dir.write_file("DOOR.SYS", door_sys(changes));
    dir.write_file("ZELDOS.DAT", kRecord);
    if (c.log) dir.write_file("comment.txt", *c.log);
    if (c.log_read_only) chmod((dir.path() + "/comment.txt").c_str(), 0444);
    if (c.log_before > 0) dir.write_file("sysop.log", std::string(c.log_before - 1, '.') + "\n");

    DoorRun run;
    run.caller_on_com1 = c.caller;
    run.file_size_limit = c.file_size_limit;
    run.lock_wait_seconds = c.lock_wait_seconds;
    run.honour_file_modes = c.log_read_only;
    run.script = c.script;
    run.environment = {{"QUILLOLOG", dir.path() + "/sysop.log"}};
    DoorResult result = run_door(run);

    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.exit_code, c.exit_code) << result.screen_text();
    EXPECT_EQ(result.steps_left, 0u);
    for (const std::string& text : c.shown) EXPECT_TRUE(result.ever_showed(text)) << text;
    for (const std::string& text : c.not_shown) EXPECT_FALSE(result.ever_showed(text)) << text;

    std::string log = c.log.value_or("");
    if (c.block_lines.empty()) {
        EXPECT_EQ(dir.read_file("comment.txt"), log) << "comment.txt as it was";
    } else {
        std::string block = regex_escape(log) + "\r\n\\*{31}\r\n [0-9/]{8}  [0-9:]{8} \r\nJOHN Q PUBLIC\r\n";
        for (const std::string& line : c.block_lines) block += regex_escape(line) + "\r\n";
        EXPECT_TRUE(std::regex_match(dir.read_file("comment.txt"), std::regex(block)))
            << dir.read_file("comment.txt");
    }
    std::string record = dir.read_file("ZELDOS.DAT");
    if (c.credited) {
        EXPECT_EQ(record.substr(0, 103), kRecord.substr(0, 103));
        EXPECT_NE(record.substr(103, 2), kRecord.substr(103, 2)) << "the credit was written";
    } else {
        EXPECT_EQ(record, kRecord) << "the record untouched";
    }
    EXPECT_GE(result.elapsed_seconds, c.min_seconds);
    EXPECT_LE(result.elapsed_seconds, c.max_seconds);
    const std::string sysop_log = dir.read_file("sysop.log");
    for (const std::string& text : c.kept)
        EXPECT_TRUE(sysop_log.find(text) != std::string::npos || result.ever_showed(text)) << text << "\n"
                                                                                           << sysop_log;
}

const char* const kLocked = "comment.txt Is Locked By Another Program";
const char* const kNotWritten = "Could Not Write comment.txt";
const char* const kThanks = "Thank you John!";
const char* const kCredit = "You have just earned 10 minutes online credit!";

INSTANTIATE_TEST_SUITE_P(
    Faults, CommentFaults,
    ::testing::Values(
        FaultCase{"a full disk in the middle of the first block",
                  std::nullopt,
                  {},
                  false,
                  40,
                  10,
                  false,
                  Script().wait_for(" 1:").type("lost to a full disk\r\r").wait_for(kNotWritten),
                  0,
                  {kNotWritten},
                  {kThanks, kCredit},
                  {},
                  false,
                  0,
                  10,
                  // the log is on the full disk too: the comment goes to standard error
                  {"The comment, which no log keeps, follows on standard error:",
                   "comment line 1 of 1: lost to a full disk", "it is kept for the sysop"}},
        // The disk takes the header and part of the line: all of it is
        // taken back, and the earlier block stays as it was.
        FaultCase{"a full disk after an earlier block",
                  kEarlierLog,
                  {},
                  false,
                  static_cast<long>(kEarlierLog.size()) + 60,
                  10,
                  false,
                  Script().wait_for(" 1:").type("a line the disk has no room for\r\r").wait_for(kNotWritten),
                  0,
                  {kNotWritten},
                  {kThanks, kCredit},
                  {},
                  false,
                  0,
                  10},
        // The log's last page full, comment.txt's not: the lines the log
        // cannot take (its close finds the disk full) are told, once.
        FaultCase{"the sysop's log on a full disk",
                  kEarlierLog,
                  {},
                  false,
                  2000 + 20,
                  10,
                  false,
                  Script().wait_for(" 1:").type("the comment fits\r\r"),
                  0,
                  {"The sysop's log could not be written"},
                  {},
                  {"the comment fits"},
                  true,
                  0,
                  10,
                  {},
                  2000},
        FaultCase{"a disk with just room for the block",
                  kEarlierLog,
                  {},
                  false,
                  static_cast<long>(kEarlierLog.size()) + 200,
                  10,
                  false,
                  Script().wait_for(" 1:").type("it fits\r\r"),
                  0,
                  {kThanks, kCredit},
                  {kNotWritten},
                  {"it fits"},
                  true,
                  0,
                  10},
        // Before anything is typed: the call ends as for a log that cannot
        // be read, after the lock wait.
        FaultCase{"a lock held through the earlier-commenter check",
                  kEarlierLog,
                  {},
                  false,
                  0,
                  10,
                  false,
                  Script().lock_file("comment.txt"),
                  0,
                  {kLocked, "Returning to Test BBS."},
                  {"Enter Your Comment"},
                  {},
                  false,
                  10,
                  16},
        FaultCase{
            "a lock held through the append",
            kEarlierLog,
            {},
            false,
            0,
            10,
            false,
            Script().wait_for(" 1:").lock_file("comment.txt").type("held back\r\r").wait_for(kNotWritten),
            0,
            {kLocked, kNotWritten},
            {kThanks, kCredit},
            {},
            false,
            10,
            19,
            {"comment not logged: could not write comment.txt (another program kept it locked)",
             "JOHN Q PUBLIC's comment, which comment.txt did not take, kept here as typed (1 line):",
             "comment line 1 of 1: held back", "The comment is kept in the sysop's log",
             "it is kept for the sysop"}},
        FaultCase{"a lock let go while the door waits to append",
                  kEarlierLog,
                  {},
                  false,
                  0,
                  10,
                  false,
                  Script()
                      .wait_for(" 1:")
                      .lock_file("comment.txt")
                      .type("written once the lock came\r\r")
                      .advance_seconds(3)
                      .unlock_file("comment.txt"),
                  0,
                  {kThanks, kCredit},
                  {kLocked, kNotWritten},
                  {"written once the lock came"},
                  true,
                  3,
                  10},
        // The hang-up acts during the wait; the lines typed are written as
        // the door leaves, once the lock comes within the wait.
        FaultCase{"a hang-up while the door waits to append",
                  kEarlierLog,
                  {},
                  true,
                  0,
                  10,
                  false,
                  Script()
                      .wait_for_caller(" 1: ")
                      .lock_file("comment.txt")
                      .caller_sends("typed before the hang-up\r\r")
                      .wait_for_caller("typed before the hang-up")  // the door has the line
                      .advance_seconds(1)
                      .hang_up()
                      .advance_seconds(1)
                      .unlock_file("comment.txt"),
                  157,
                  {},
                  {kThanks, kCredit, kLocked},
                  {"typed before the hang-up"},
                  false,
                  1,
                  6},
        FaultCase{
            "a hang-up while the lock stays held",
            kEarlierLog,
            {},
            true,
            0,
            10,
            false,
            Script()
                .wait_for_caller(" 1: ")
                .lock_file("comment.txt")
                .caller_sends("cannot be written\r\r")
                .wait_for_caller("cannot be written")  // the door has the line
                .advance_seconds(1)
                .hang_up(),
            157,
            {kNotWritten},
            {kThanks, kCredit},
            {},
            false,
            10,
            13,
            {"comment not logged: could not write comment.txt as the door ended (another program kept it "
             "locked)",
             "comment line 1 of 1: cannot be written", "The comment is kept in the sysop's log"}},
        FaultCase{"the sysop sends the caller back while the check waits",
                  kEarlierLog,
                  {},
                  false,
                  0,
                  10,
                  false,
                  Script().lock_file("comment.txt").key(bios_key::kF8),
                  0,
                  {"Returning to Test BBS."},
                  {kLocked, "Enter Your Comment"},
                  {},
                  false,
                  0,
                  5},
        // The caller's minutes run out inside a long lock wait.
        FaultCase{"the time limit inside a long lock wait",
                  kEarlierLog,
                  {{19, "1"}},
                  false,
                  0,
                  600,
                  false,
                  Script().lock_file("comment.txt"),
                  0,
                  {"Your Time Has Expired!"},
                  {kLocked, "Enter Your Comment"},
                  {},
                  false,
                  55,
                  70},
        // The host record locked: the comment is kept, no credit is given.
        FaultCase{"a lock held on the host record",
                  kEarlierLog,
                  {},
                  false,
                  0,
                  10,
                  false,
                  Script().lock_file("ZELDOS.DAT").wait_for(" 1:").type("kept without credit\r\r"),
                  0,
                  {"ZELDOS.DAT Is Locked By Another Program", kThanks},
                  {kCredit},
                  {"kept without credit"},
                  false,
                  10,
                  20},
        FaultCase{"a read-only comment.txt",
                  kEarlierLog,
                  {},
                  false,
                  0,
                  10,
                  true,
                  Script().wait_for(" 1:").type("nowhere to go\r\r"),
                  0,
                  {"Could Not Open comment.txt", "Returning to Test BBS."},
                  {kThanks, kCredit},
                  {},
                  false,
                  0,
                  10,
                  {"comment not logged: could not open comment.txt: ", "comment line 1 of 1: nowhere to go",
                   "it is kept for the sysop"}}));

}  // namespace
}  // namespace quillo_test
