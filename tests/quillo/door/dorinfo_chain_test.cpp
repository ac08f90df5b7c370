// Reading DORINFOn.DEF and CHAIN.TXT into DoorState: the fields as WWIV and
// Magicka write them, lines as they come, files refused with the line that
// is wrong, the DORINFOn.DEF of the node; and which of all four drop files is
// read when several are there.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/door_start.h"
#include "door/door_state.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// Each test writes drop files into a scratch folder, resets the global DoorState, calls
// read_door_sys() and compares the record, the return code, the refusal or the log with a table.
// Cases with one file go through read_only(); the two tests that choose between files write and
// stamp them themselves. DoorState is shared by all tests and by the rows within one, so each read
// must follow a reset. kNow is the machine's start time in whole seconds, from which file times
// are counted back.
constexpr time_t kNow = kDefaultStartNs / pc::kNanosPerSecond;  // 12/22/26 14:30:00

// gtest builds a new fixture for each TEST_F, so files and environment do not pass between tests,
// though the rows inside one test share both. The constructor's body may use dir because members
// are built before it runs.
class DorinfoChainTest : public ::testing::Test {
protected:
    DorinfoChainTest() { fresh_state(); }
    // The assignment replaces the whole record, so nothing from an earlier read can make a row
    // pass. It wipes bbs_dir too, which is why the folder is set after it and not before.
    void fresh_state() {
        DoorState = DoorStateRecord{};
        copy_field(DoorState.bbs_dir, dir.path().c_str());
    }
    // Paths are gathered first and removed in a second loop, because it is unspecified what a
    // directory_iterator still returns once entries vanish under it. The sysop.log goes as well
    // when it stands in this folder.
    void clear() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            files.push_back(entry.path());
        for (const auto& file : files) std::filesystem::remove(file);
    }
    // The one drop file in the folder, then read.
    int16_t read_only(const std::string& name, const std::string& text) {
        // Names differing only in case are two files on a case-sensitive system: without this,
        // WWIV's dorinfo1.def would still lie beside Magicka's DORINFO1.DEF and the door would
        // have to choose.
        clear();
        dir.write_file(name, text);
        fresh_state();
        // Gives 0 for a file that was read, and kDropFileTooShort or kDropFileBadLine for one
        // refused; drop_file_refusal() then holds the text for this read, so ask for it before the
        // next.
        return read_door_sys();
    }
    // A missing log reads as empty text, so a test can assert that nothing was logged without
    // first asking whether the file exists.
    std::string log() const { return dir.exists("sysop.log") ? dir.read_file("sysop.log") : ""; }
    // Declared before pc, so it is destroyed after it: the folder outlives the machine whose
    // QUILLOLOG may point into it.
    ScratchDirectory dir;
    TestMachine pc;
};

// One row per field the files fill, and what each gives.
struct FieldRow {
    const char* field;
    // A plain function pointer is enough, since the lambdas capture nothing and DoorState is
    // global. The field is read when the row is checked, not when the table is built.
    std::string (*value)();
    // Expected values are text even for numbers, which lets one table hold both kinds: a node of 1
    // is compared as "1".
    const char* wwiv_dorinfo;
    const char* magicka_dorinfo;
    const char* wwiv_chain;
};

// Expands to two initialisers, the field's name and its reader, so {NUMBER(node), "1", "1", "0"}
// fills all five members of a FieldRow. A new field needs one row and no new code.
#define NUMBER(name) #name, [] { return std::to_string(DoorState.name); }
#define TEXT(name) #name, [] { return std::string(DoorState.name); }

// drop_file is in capitals whichever way the file is spelled, while drop_file_name keeps the
// spelling on disk. Names are split by word: "JOHN Q PUBLIC" gives the first name "John" and the
// last name "Q", the second word. com_index counts from 0, so COM1 is 0.
const FieldRow kFields[] = {
    {TEXT(drop_file), "DORINFO1.DEF", "DORINFO1.DEF", "CHAIN.TXT"},
    {TEXT(drop_file_name), "dorinfo1.def", "DORINFO1.DEF", "chain.txt"},
    {NUMBER(door32), "0", "0", "0"},
    {NUMBER(local_mode), "0", "0", "0"},
    {NUMBER(com_index), "0", "0", "0"},
    {NUMBER(caller_rate), "38400", "38400", "38400"},
    {NUMBER(port_baud), "38400", "38400", "38400"},
    {TEXT(user_name), "JOHN PUBLIC", "JOHN PUBLIC", "JOHN Q PUBLIC"},
    {TEXT(first_name), "John", "John", "John"},
    {TEXT(last_name), "Public", "Public", "Q"},
    {TEXT(alias), "", "", "JQP"},
    {TEXT(city), "Springfield, IL", "Springfield, IL", ""},
    {NUMBER(ansi), "1", "1", "1"},
    {NUMBER(security_level), "100", "100", "100"},
    {NUMBER(minutes_left), "60", "60", "60"},
    {TEXT(sysop_name), "The", "Sam", "The"},  // the first word, as DOOR.SYS gives it
    {NUMBER(node), "1", "1", "0"},            // DORINFO1.DEF: node 1 unless the machine says
    {NUMBER(page_length), "0", "0", "25"},
    {NUMBER(user_record), "0", "0", "7"},
    {TEXT(last_call_date), "", "", "12/20/26"},
    {NUMBER(time_adjust), "0", "0", "0"},
    {NUMBER(default_color), "14", "14", "14"},
    {TEXT(password), "", "", ""},
};

#undef NUMBER
#undef TEXT

// Reads three files in turn and walks the whole of kFields for each, so a field that one kind of
// file leaves alone is checked at its fresh value too.
TEST_F(DorinfoChainTest, EveryFieldAsTheBbsesWriteIt) {
    struct File {
        const char* bbs;
        const char* name;
        std::string text;
        // A pointer to member that picks the column of kFields for this file; row.*file.expected
        // takes file.expected first and then reads that column of the row.
        const char* FieldRow::*expected;
    };
    for (const File& file : {File{"WWIV", "dorinfo1.def", wwiv_dorinfo_def(), &FieldRow::wwiv_dorinfo},
                             File{"Magicka", "DORINFO1.DEF", dorinfo_def(), &FieldRow::magicka_dorinfo},
                             File{"WWIV", "chain.txt", chain_txt(), &FieldRow::wwiv_chain}}) {
        SCOPED_TRACE(std::string(file.bbs) + " " + file.name);
        // Stops the test on a refusal, since the fields of a file that was not read would only add
        // a list of false differences.
        ASSERT_EQ(read_only(file.name, file.text), 0) << drop_file_refusal();
        // EXPECT and not ASSERT, so one run names every field that differs.
        for (const FieldRow& row : kFields) EXPECT_EQ(row.value(), row.*file.expected) << row.field;
    }
}

// What a line may hold, and what each way of writing it gives.
TEST_F(DorinfoChainTest, LinesAsTheyCome) {
    // Rows are filled by position, and the four numbers are easy to swap: local, com_index, ansi,
    // minutes. The "com2:" row reads 0, 1, 1, 60.
    struct Case {
        const char* what;
        const char* name;
        std::string text;
        const char* user_name;
        const char* first_name;
        int16_t local, com_index, ansi, minutes;
        const char* sysop;
    };
    // The pairs passed to the helpers are a line number and the text to put there; the second
    // argument is how many lines to write and the third the line ending. Lines not named keep the
    // helper's usual text, so each row shows the effect of its own change alone.
    for (const Case& c : {
             Case{"an alias alone on line 7", "DORINFO1.DEF", dorinfo_def({{7, "jqp"}, {8, ""}}), "jqp",
                  "Jqp", 0, 0, 1, 60, "Sam"},
             Case{"names in lower case, blanks around them", "DORINFO1.DEF",
                  dorinfo_def({{7, " john "}, {8, "public "}}), "john public", "John", 0, 0, 1, 60, "Sam"},
             Case{"COM0: a local call", "DORINFO1.DEF", dorinfo_def({{4, "COM0"}, {5, "0 BAUD,N,8,1"}}),
                  "JOHN PUBLIC", "John", 1, 0, 1, 60, "Sam"},
             Case{"com2: in lower case with a colon", "DORINFO1.DEF", dorinfo_def({{4, "com2:"}}),
                  "JOHN PUBLIC", "John", 0, 1, 1, 60, "Sam"},
             Case{"no graphics", "DORINFO1.DEF", dorinfo_def({{10, "0"}}), "JOHN PUBLIC", "John", 0, 0, 0, 60,
                  "Sam"},
             Case{"more minutes than a word holds", "DORINFO1.DEF", dorinfo_def({{12, "99999"}}),
                  "JOHN PUBLIC", "John", 0, 0, 1, 32767, "Sam"},
             Case{"the sysop's last name alone", "DORINFO1.DEF", dorinfo_def({{2, ""}}), "JOHN PUBLIC",
                  "John", 0, 0, 1, 60, "Sysop"},
             Case{"twelve lines, CR LF", "DORINFO1.DEF", dorinfo_def({}, 12), "JOHN PUBLIC", "John", 0, 0, 1,
                  60, "Sam"},
             Case{"no real name: the alias", "CHAIN.TXT", chain_txt({{3, ""}}), "JQP", "Jqp", 0, 0, 1, 60,
                  "The"},
             Case{"a local call", "CHAIN.TXT", chain_txt({{15, "0"}, {20, "KB"}, {21, "0"}}), "JOHN Q PUBLIC",
                  "John", 1, 0, 1, 60, "The"},
             Case{"COM2, no ANSI, 150 seconds", "CHAIN.TXT",
                  chain_txt({{14, "0"}, {16, "     150.00"}, {21, "2"}}), "JOHN Q PUBLIC", "John", 0, 1, 0, 2,
                  "The"},
             Case{"sixteen lines: no sysop", "CHAIN.TXT", chain_txt({}, 16), "JOHN Q PUBLIC", "John", 0, 0, 1,
                  60, ""},
             Case{"CR LF lines", "CHAIN.TXT", chain_txt({}, 35, "\r\n"), "JOHN Q PUBLIC", "John", 0, 0, 1, 60,
                  "The"},
         }) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(read_only(c.name, c.text), 0) << drop_file_refusal();
        EXPECT_STREQ(DoorState.user_name, c.user_name);
        EXPECT_STREQ(DoorState.first_name, c.first_name);
        // A local call and COM1 both give com_index 0, so local_mode is what tells them apart.
        EXPECT_EQ(DoorState.local_mode, c.local);
        EXPECT_EQ(DoorState.com_index, c.com_index);
        EXPECT_EQ(DoorState.ansi, c.ansi);
        // CHAIN.TXT counts seconds and the part of a minute is dropped: 150.00 / 60 is 2.5, stored
        // as 2. DORINFO1.DEF counts minutes, and 99999 is held at 32767, the most an int16_t
        // takes.
        EXPECT_EQ(DoorState.minutes_left, c.minutes);
        EXPECT_STREQ(DoorState.sysop_name, c.sysop);
    }
}

// A CHAIN.TXT from a local call leaves the rate 0; a four-digit year fits
// the status bar; a CHAIN.TXT without line 31 programs the port at the
// caller's rate.
TEST_F(DorinfoChainTest, ChainTxtRatesAndDates) {
    ASSERT_EQ(read_only("chain.txt", chain_txt({{8, "12/20/2026"}, {20, "KB"}, {31, "0"}})), 0);
    EXPECT_EQ(DoorState.caller_rate, 0);
    EXPECT_EQ(DoorState.port_baud, 0);
    EXPECT_STREQ(DoorState.last_call_date, "12/20/26");
    ASSERT_EQ(read_only("chain.txt", chain_txt({{20, "2400"}}, 30)), 0);
    EXPECT_EQ(DoorState.caller_rate, 2400);
    EXPECT_EQ(DoorState.port_baud, 2400);
}

// A file that ends before a line the door needs, or holds no number where
// the door takes one, is refused with its name, its folder and the line.
TEST_F(DorinfoChainTest, BadFilesAreRefusedWithTheLine) {
    struct Case {
        const char* name;
        std::string text;
        // The two codes keep apart a file that stops early and a line that is there but cannot be
        // used.
        int16_t result;
        const char* says;  // after "NAME in DIR"
    };
    for (const Case& c : {
             Case{"DORINFO1.DEF", "", kDropFileTooShort, " ends before the caller's name"},
             Case{"DORINFO1.DEF", dorinfo_def({}, 6), kDropFileTooShort, " ends before the caller's name"},
             Case{"dorinfo1.def", dorinfo_def({}, 11, "\n"), kDropFileTooShort,
                  " ends before the caller's time left (line 12)"},
             Case{"DORINFO1.DEF", dorinfo_def({{4, "LOCAL"}}), kDropFileBadLine,
                  ": line 4 \"LOCAL\" is not a port (COM0 for a local call, COM1 and up)"},
             Case{"DORINFO1.DEF", dorinfo_def({{5, "FAST,N,8,1"}}), kDropFileBadLine,
                  ": line 5 \"FAST,N,8,1\" is not a number (the rate, as in 38400 BAUD,N,8,1)"},
             Case{"DORINFO1.DEF", dorinfo_def({{10, "ANSI"}}), kDropFileBadLine,
                  ": line 10 \"ANSI\" is not a number (graphics: 0 none, 1 ANSI)"},
             Case{"DORINFO1.DEF", dorinfo_def({{11, ""}}), kDropFileBadLine,
                  ": line 11 \"\" is not a number (the security level)"},
             Case{"DORINFO1.DEF", dorinfo_def({{12, "60 minutes"}}), kDropFileBadLine,
                  ": line 12 \"60 minutes\" is not a number (the caller's minutes left)"},
             Case{"DORINFO1.DEF", dorinfo_def({{12, "99999999999"}}), kDropFileBadLine,
                  ": line 12 \"99999999999\" is not a number the door can hold (the caller's minutes left)"},
             Case{"chain.txt", chain_txt({}, 2), kDropFileTooShort, " ends before the caller's name"},
             Case{"chain.txt", chain_txt({}, 15), kDropFileTooShort,
                  " ends before the caller's time left (line 16)"},
             Case{"chain.txt", chain_txt({{1, "#7"}}), kDropFileBadLine,
                  ": line 1 \"#7\" is not a number (the user number)"},
             Case{"chain.txt", chain_txt({{16, "an hour"}}), kDropFileBadLine,
                  ": line 16 \"an hour\" is not a number (the caller's seconds left)"},
             Case{"chain.txt", chain_txt({{16, "3600.00.00"}}), kDropFileBadLine,
                  ": line 16 \"3600.00.00\" is not a number (the caller's seconds left)"},
             Case{"chain.txt", chain_txt({{15, "yes"}}), kDropFileBadLine,
                  ": line 15 \"yes\" is not a number (remote: 0 for a local call, 1)"},
             Case{"chain.txt", chain_txt({{20, "local"}}), kDropFileBadLine,
                  ": line 20 \"local\" is not a number (the rate, KB for a local call)"},
             Case{"chain.txt", chain_txt({{21, "COM1"}}), kDropFileBadLine,
                  ": line 21 \"COM1\" is not a number (the COM port, 0 for none)"},
         }) {
        SCOPED_TRACE(c.says);
        // A wrong code does not stop the row, so the text is still compared and the remaining rows
        // still run.
        EXPECT_EQ(read_only(c.name, c.text), c.result);
        // The brackets make " in " and the path a std::string first; without them two C strings
        // would be added, which does not compile. The whole message must match, folder included.
        EXPECT_EQ(drop_file_refusal(), c.name + (" in " + dir.path()) + c.says);
    }
}

// RBBS writes DORINFOn.DEF for node n, and its nodes may share a folder: the
// node's own is read, else the newest; the others write DORINFO1.DEF on
// every node, whose 1 is the node only where the machine names none (where
// it names one, the door takes that one once the file is read).
TEST_F(DorinfoChainTest, TheDorinfoOfTheNode) {
    struct Case {
        const char* what;
        std::vector<const char*> files;  // the newest last
        const char* node;                // the machine's (QUILLONODE)
        const char* named;               // QUILLODROPFILE
        const char* read;
        // A file name with 2 or more gives its number even when the machine names another node:
        // DORINFO2.DEF on node 5 gives 2. DORINFO1.DEF gives 1 only when QUILLONODE is empty, else
        // 0, even on node 1, which leaves the node to be filled in later.
        int16_t node_read;
    };
    // In the first row DORINFO3.DEF is neither the oldest nor the newest, so only the node can
    // have chosen it. The second row has the same files and no node, and DORINFO2.DEF wins by age
    // although 3 is the higher number.
    for (const Case& c : {
             Case{"the node's own",
                  {"DORINFO1.DEF", "DORINFO3.DEF", "DORINFO2.DEF"},
                  "3",
                  "",
                  "DORINFO3.DEF",
                  3},
             Case{"no node: the newest",
                  {"DORINFO1.DEF", "DORINFO3.DEF", "DORINFO2.DEF"},
                  "",
                  "",
                  "DORINFO2.DEF",
                  2},
             Case{"the node's is not there: the newest",
                  {"DORINFO1.DEF", "DORINFO2.DEF"},
                  "5",
                  "",
                  "DORINFO2.DEF",
                  2},
             Case{"DORINFO1.DEF with no node", {"dorinfo1.def"}, "", "", "dorinfo1.def", 1},
             Case{"DORINFO1.DEF on another node", {"dorinfo1.def"}, "4", "", "dorinfo1.def", 0},
             Case{"named by the rule", {"DORINFO1.DEF", "DORINFO2.DEF"}, "1", "DORINFO", "DORINFO1.DEF", 0},
             Case{"named whole", {"DORINFO1.DEF", "DORINFO2.DEF"}, "", "DORINFO1.DEF", "DORINFO1.DEF", 1},
         }) {
        SCOPED_TRACE(c.what);
        clear();
        // Each file is stamped a minute after the one before: 14:21:00, 14:22:00, 14:23:00 for
        // three files. The gap is far wider than the two seconds within which files count as
        // written together.
        time_t stamp = kNow - 600;
        for (const char* file : c.files) {
            dir.write_file(file, dorinfo_def());
            // Stamped after the write, which would itself set the time. The += moves stamp on
            // before it is passed.
            dir.set_modified(file, stamp += 60);
        }
        // Both variables are set in every row, because the machine is shared by the rows and the
        // value of the row before would otherwise remain.
        pc.machine.set_environment("QUILLONODE", c.node);
        pc.machine.set_environment("QUILLODROPFILE", c.named);
        fresh_state();
        ASSERT_EQ(read_door_sys(), 0) << drop_file_refusal();
        // The files all hold the same text, so the name recorded is the only sign of which one was
        // read.
        EXPECT_STREQ(DoorState.drop_file_name, c.read);
        EXPECT_EQ(DoorState.node, c.node_read);
    }
}

// Of several drop files the newest is read, and of those written within two
// seconds of it the richest: DOOR.SYS, DOOR32.SYS, CHAIN.TXT, DORINFOn.DEF.
// The log names the file read and the others there.
TEST_F(DorinfoChainTest, OfSeveralDropFilesTheNewestIsRead) {
    struct Case {
        const char* what;
        // A map is walked in the order of its names, so files are written in that order whatever
        // their ages, and only the stamps can decide.
        std::map<std::string, int> ages;  // seconds before 14:30:00
        const char* read;
        const char* logged;
    };
    // The window is measured from the newest file: a CHAIN.TXT 2 seconds older still counts as
    // written together and outranks DORINFO1.DEF, while one 4 seconds older is listed as old and
    // loses. The log lists the files of the same moment first, then the older ones.
    for (const Case& c : {
             Case{"all four written together: DOOR.SYS",
                  {{"door.sys", 0}, {"door32.sys", 0}, {"chain.txt", 2}, {"dorinfo1.def", 0}},
                  "door.sys",
                  "drop file: read door.sys (12/22/26 14:30:00), written with door32.sys beside it (12/22/26 "
                  "14:30:00), chain.txt (12/22/26 14:29:58), dorinfo1.def (12/22/26 14:30:00); --drop-file "
                  "chooses"},
             Case{"CHAIN.TXT and DORINFO1.DEF beside an old DOOR.SYS",
                  {{"DOOR.SYS", 3600}, {"CHAIN.TXT", 0}, {"DORINFO1.DEF", 0}},
                  "CHAIN.TXT",
                  "drop file: read CHAIN.TXT (12/22/26 14:30:00), written with DORINFO1.DEF beside it "
                  "(12/22/26 "
                  "14:30:00), newer than DOOR.SYS (12/22/26 13:30:00); --drop-file chooses"},
             Case{"a fresh DORINFO1.DEF beside old ones",
                  {{"DOOR.SYS", 600}, {"DOOR32.SYS", 600}, {"CHAIN.TXT", 4}, {"DORINFO1.DEF", 0}},
                  "DORINFO1.DEF",
                  "drop file: read DORINFO1.DEF (12/22/26 14:30:00), newer than DOOR.SYS beside it (12/22/26 "
                  "14:20:00), DOOR32.SYS (12/22/26 14:20:00), CHAIN.TXT (12/22/26 14:29:56); --drop-file "
                  "chooses"},
             Case{"a DORINFO1.DEF newer by two seconds is written with CHAIN.TXT",
                  {{"CHAIN.TXT", 2}, {"DORINFO1.DEF", 0}},
                  "CHAIN.TXT",
                  "drop file: read CHAIN.TXT (12/22/26 14:29:58), written with DORINFO1.DEF beside it "
                  "(12/22/26 "
                  "14:30:00); --drop-file chooses"},
         }) {
        SCOPED_TRACE(c.what);
        clear();
        for (const auto& [name, age] : c.ages) {
            // The rows spell names both ways. The small-letter copy only picks the contents; the
            // file is written under the name as given, which the log must repeat.
            std::string lower = name;
            // std::tolower is undefined for a negative value, which a plain char can hold, hence
            // the cast to unsigned char.
            for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            dir.write_file(name, lower == "door.sys"     ? door_sys()
                                 : lower == "door32.sys" ? door32_sys()
                                 : lower == "chain.txt"  ? chain_txt()
                                                         : dorinfo_def());
            dir.set_modified(name, kNow - age);
        }
        pc.machine.set_environment("QUILLOLOG", dir.path() + "/sysop.log");
        pc.machine.set_environment("QUILLODROPFILE", "");
        fresh_state();
        ASSERT_EQ(read_door_sys(), 0) << drop_file_refusal();
        EXPECT_STREQ(DoorState.drop_file_name, c.read);
        // Searching from the ": " before the message to the line's end checks it whole, while
        // leaving open what the log puts in front.
        EXPECT_NE(log().find(std::string(": ") + c.logged + "\n"), std::string::npos) << log();
        // Each row starts with no log, so a line from an earlier row cannot satisfy a later
        // search.
        std::filesystem::remove(dir.path() + "/sysop.log");
    }
    // Named, the file is read whatever its age, and no choice is logged.
    clear();
    dir.write_file("chain.txt", chain_txt());
    dir.write_file("dorinfo1.def", dorinfo_def());
    dir.set_modified("chain.txt", kNow - 3600);
    // The name is given in capitals and the file is in small letters: it is found all the same,
    // and drop_file_name keeps the spelling on disk.
    pc.machine.set_environment("QUILLODROPFILE", "CHAIN.TXT");
    fresh_state();
    ASSERT_EQ(read_door_sys(), 0);
    EXPECT_STREQ(DoorState.drop_file_name, "chain.txt");
    // QUILLOLOG is still set from the loop above, so an empty log means that nothing was written,
    // not that there was nowhere to write.
    EXPECT_EQ(log(), "");
}

}  // namespace
}  // namespace quillo_test
