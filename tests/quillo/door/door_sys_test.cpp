// Reading the drop file into DoorState: which file, DOOR.SYS's line map as
// today's BBSes fill it, short and odd files, DOOR32.SYS, the node rule.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "door/door_start.h"
#include "door/door_state.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// The record that read_door_sys() fills is one global, DoorState, so a test would otherwise
// inherit what the test before it left there. The fixture clears it and points bbs_dir at a
// scratch folder of its own. Tests that loop over cases repeat those two steps themselves where
// leftovers matter.
class DoorSysTest : public ::testing::Test {
protected:
    // The members are built before this body runs, though they are declared further down, so
    // dir.path() already names a real folder here.
    DoorSysTest() {
        DoorState = DoorStateRecord{};
        copy_field(DoorState.bbs_dir, dir.path().c_str());
    }
    // Writes the text as DOOR.SYS and returns the reader's result, 0 for success. It does not
    // clear DoorState: values set before the call are still there when the reader starts, which
    // NumberThatIsNotThereKeepsTheField depends on.
    int16_t read(const std::string& text) {
        dir.write_file("DOOR.SYS", text);
        return read_door_sys();
    }
    ScratchDirectory dir;
    // Tests set QUILLODROPFILE and QUILLOLOG through this machine's environment. A value stays set
    // until it is replaced, so loops set it again for each case.
    TestMachine pc;
};

// One row per field DOOR.SYS fills: how to show it, and what each file gives.
struct FieldRow {
    // Shown when a row fails, and also the key that EmptyLinesLeaveTheirFieldAndShiftNothing looks
    // up, so a name in that test's map must match this text exactly or the change is not applied.
    const char* field;
    // A plain function pointer, which the lambdas in the table convert to because they capture
    // nothing. It reads DoorState at the moment it is called, so one constant table can show the
    // result of any number of reads.
    std::string (*value)();
    // What door_sys() gives with no line changed. It is also the baseline for the empty line test,
    // so a change to that sample file has to be matched here.
    const char* typical;
    const char* magicka;
    const char* mystic;
};

// Expands to the first two members of a row, the field's name and a function that shows it as
// text. Turning numbers into text lets numeric and character fields share one comparison.
#define NUMBER(name) #name, [] { return std::to_string(DoorState.name); }
#define TEXT(name) #name, [] { return std::string(DoorState.name); }

// The caller_baud row is written out by hand for its cast: Mystic's 115200 does not fit 16 bits
// and shows as 115200 - 65536 = 49664, while caller_rate keeps the whole number. Magicka's 99999
// goes into a signed word, so max_daily_files shows 99999 - 131072 = -31073. The event time and
// the last scan date keep their line end, hence the "\n" in those rows.
const FieldRow kFields[] = {
    {NUMBER(local_mode), "1", "0", "0"},
    {NUMBER(com_index), "0", "0", "0"},
    {"caller_baud", [] { return std::to_string(static_cast<uint16_t>(DoorState.caller_baud)); }, "38400",
     "38400", "49664"},
    {NUMBER(caller_rate), "38400", "38400", "115200"},
    {NUMBER(data_bits), "8", "8", "8"},
    {NUMBER(port_baud), "38400", "38400", "49664"},
    {NUMBER(screen_on), "1", "1", "1"},
    {NUMBER(printer_on), "0", "0", "0"},
    {NUMBER(page_bell), "1", "0", "0"},
    {NUMBER(caller_alarm), "1", "0", "0"},
    {TEXT(user_name), "JOHN Q PUBLIC", "Jo Caller", "Ann Other"},
    {TEXT(first_name), "John", "Jo", "Ann"},
    {TEXT(last_name), "Q", "Caller", "Other"},
    {TEXT(city), "Springfield, IL", "Leeds", "Bristol"},
    {TEXT(home_phone), "217-555-0100", "00-0000-0000", "555-1234"},
    {TEXT(data_phone), "217-555-0199", "00-0000-0000", "555-1234"},
    {TEXT(password), "SECRET", "SECRET", "PASSWORD"},
    {NUMBER(security_level), "100", "10", "20"},
    {NUMBER(times_on), "42", "3", "12"},
    {TEXT(last_call_date), "12/20/26", "01-01-71", "12/20/26"},
    {NUMBER(minutes_left), "60", "240", "60"},
    {NUMBER(ansi), "1", "1", "1"},
    {NUMBER(page_length), "24", "25", "24"},
    {NUMBER(expert), "0", "0", "0"},
    {TEXT(expiration_date), "12/31/27", "", ""},  // Magicka's and Mystic's line 25 is empty
    {NUMBER(user_record), "17", "1", "7"},
    {NUMBER(uploads), "5", "0", "2"},
    {NUMBER(downloads), "10", "0", "3"},
    {NUMBER(daily_dl_k), "0", "0", "100"},
    {NUMBER(max_daily_dl_k), "1024", "99999", "2000"},
    {TEXT(birth_date), "01/15/80", "01-01-19", "05/06/80"},
    {TEXT(main_dir), ".", "", "/mystic/"},  // Magicka's 33 and 34 are empty
    {TEXT(gen_dir), "./gen", "", "/mystic/data/"},
    {TEXT(sysop_name), "Fred", "sysop", "Sysop"},
    {TEXT(alias), "JQP", "jo", "annie"},
    {TEXT(event_time), "02:00\n", "none\n", "00:00\n"},
    {NUMBER(default_color), "14", "7", "15"},
    {NUMBER(time_adjust), "0", "0", "0"},
    {TEXT(last_scan_date), "12/20/26\n", "01-01-1971\n", "12/20/26\n"},
    {NUMBER(max_daily_files), "10", "-31073", "50"},  // 99999 in a word keeps its low 16 bits
    {NUMBER(files_today), "0", "0", "1"},
    {NUMBER(upload_k), "100", "0", "40"},
    {NUMBER(download_k), "200", "0", "300"},
    {NUMBER(doors_opened), "3", "0", "4"},
    {NUMBER(messages_left), "7", "0", "9"},
    {NUMBER(node), "1", "2", "1"},  // line 40 is Y: record locking, the node kept
};

#undef NUMBER
#undef TEXT

TEST_F(DoorSysTest, EveryFieldFromItsOwnLine) {
    struct File {
        const char* name;
        std::string text;
        // A pointer to a member of FieldRow: it selects the column this file is checked against,
        // so row.*file.expected reads the typical, magicka or mystic text of whichever row is at
        // hand.
        const char* FieldRow::*expected;
    };
    for (const File& file : {File{"typical", door_sys(), &FieldRow::typical},
                             File{"Magicka", magicka_door_sys(), &FieldRow::magicka},
                             File{"Mystic", mystic_door_sys(), &FieldRow::mystic}}) {
        // Without a fresh record, a field that the reader left alone would still show the previous
        // file's value, and a row could pass or fail on the wrong file's data.
        DoorState = DoorStateRecord{};
        copy_field(DoorState.bbs_dir, dir.path().c_str());
        // An assertion that ends the test, because comparing the rows after a failed read would
        // only bury the cause under dozens of mismatches.
        ASSERT_EQ(read(file.text), 0) << file.name;
        for (const FieldRow& row : kFields)
            EXPECT_EQ(row.value(), row.*file.expected) << file.name << ": " << row.field;
    }
}

// No drop file to read: the message says where the door looked, that the
// folder is a file when it is one (a drop file's path given for its folder),
// and which file the machine named when it named one.
TEST_F(DoorSysTest, NoDropFileToReadIsToldWhere) {
    struct Case {
        const char* present;  // the one drop file there is (nullptr: none)
        const char* named;    // the one the machine names (nullptr: none)
        bool folder_is_a_file;
        std::string says;
    };
    const std::string here = dir.path();
    // The first case looks for any drop file and lists the names tried. The next five have a
    // readable file present but name another, and must fail without falling back to the one that
    // is there. The last two give a file's path where a folder belongs, which is reported the same
    // way whether or not a file was named.
    for (const Case& c : {
             Case{nullptr, nullptr, false,
                  "Could Not Read DOOR.SYS (no DOOR.SYS, DOOR32.SYS, CHAIN.TXT or DORINFOn.DEF in " + here +
                      ")"},
             Case{"DOOR.SYS", "DOOR32.SYS", false,
                  "Could Not Read DOOR32.SYS in " + here + ": it is not there"},
             Case{"DOOR32.SYS", "DOOR.SYS", false,
                  "Could Not Read DOOR.SYS in " + here + ": it is not there"},
             Case{"DOOR.SYS", "CHAIN.TXT", false,
                  "Could Not Read CHAIN.TXT in " + here + ": it is not there"},
             Case{"DOOR.SYS", "DORINFO", false,
                  "Could Not Read DORINFOn.DEF in " + here + ": it is not there"},
             Case{"DOOR.SYS", "DORINFO2.DEF", false,
                  "Could Not Read DORINFO2.DEF in " + here + ": it is not there"},
             Case{nullptr, nullptr, true,
                  "Could Not Read DOOR.SYS: " + here +
                      "/DOOR.SYS is a file, not a folder (name the drop file's folder)"},
             Case{nullptr, "DOOR32.SYS", true,
                  "Could Not Read DOOR32.SYS: " + here +
                      "/DOOR.SYS is a file, not a folder (name the drop file's folder)"},
         }) {
        SCOPED_TRACE(c.says);
        // Removing a file that does not exist is not an error here, so the first case needs no
        // special treatment. A file left from the case before would be found and read.
        for (const char* old : {"DOOR.SYS", "DOOR32.SYS"}) std::filesystem::remove(here + "/" + old);
        // The std::string makes this a comparison of characters; two const char pointers would be
        // compared by address.
        if (c.present)
            dir.write_file(c.present, c.present == std::string("DOOR.SYS") ? door_sys() : door32_sys());
        if (c.folder_is_a_file) dir.write_file("DOOR.SYS", door_sys());
        // Set in every case, since a name from the case before would otherwise still apply. An
        // empty value counts as no name given: the folder case after DORINFO2.DEF expects the
        // message to speak of DOOR.SYS again.
        pc.machine.set_environment("QUILLODROPFILE", c.named ? c.named : "");
        DoorState = DoorStateRecord{};
        // The joined path is a temporary that lives to the end of this statement, long enough for
        // copy_field to take its characters.
        copy_field(DoorState.bbs_dir, (c.folder_is_a_file ? here + "/DOOR.SYS" : here).c_str());
        EXPECT_EQ(read_door_sys(), kDropFileMissing);
        // The refusal text describes the read just made, so it is asked for after read_door_sys()
        // and before another read.
        EXPECT_EQ(drop_file_refusal(), c.says);
    }
}

// The mode changes the file named at the start of the message; the list of drop files looked for
// stays the same as outside PCBoard mode.
TEST_F(DoorSysTest, InPcboardModeTheMessageNamesPcboardSys) {
    DoorState.pcboard_mode = 1;
    EXPECT_EQ(read_door_sys(), kDropFileMissing);
    EXPECT_EQ(drop_file_refusal(),
              "Could Not Read PCBOARD.SYS (no DOOR.SYS, DOOR32.SYS, CHAIN.TXT or DORINFOn.DEF in " +
                  dir.path() + ")");
}

// Without a DOOR.SYS, DOOR32.SYS fills the same fields; what it lacks keeps
// the value a DOOR.SYS without it gives.
TEST_F(DoorSysTest, Door32SysFillsTheSameFields) {
    struct Case {
        const char* file_name;
        std::string text;
    };
    // Three spellings of the name, two of them with bare "\n" line ends, and one with a line
    // beyond the eleventh, which must be ignored.
    for (const Case& c : {Case{"DOOR32.SYS", door32_sys()}, Case{"door32.sys", door32_sys({}, 11, "\n")},
                          Case{"Door32.Sys", door32_sys({}, 11, "\n") + "extra line\n"}}) {
        SCOPED_TRACE(c.file_name);
        DoorState = DoorStateRecord{};
        copy_field(DoorState.bbs_dir, dir.path().c_str());
        std::filesystem::remove(dir.path() + "/DOOR.SYS");
        // Where the file system tells case apart these are three different files, so the spelling
        // used by the case before has to go or two would lie side by side.
        for (const char* old : {"DOOR32.SYS", "door32.sys", "Door32.Sys"})
            std::filesystem::remove(dir.path() + "/" + old);
        dir.write_file(c.file_name, c.text);
        ASSERT_EQ(read_door_sys(), 0);
        EXPECT_EQ(DoorState.door32, 1);
        // The record holds two names: drop_file is the kind of file in its standard spelling,
        // drop_file_name the spelling found on disk. For "door32.sys" they differ.
        EXPECT_STREQ(DoorState.drop_file, "DOOR32.SYS");
        EXPECT_STREQ(DoorState.drop_file_name, c.file_name);  // as the disk holds it
        EXPECT_EQ(DoorState.comm_type, 2);
        EXPECT_EQ(DoorState.comm_handle, 5);
        EXPECT_EQ(DoorState.local_mode, 0);
        EXPECT_EQ(DoorState.com_index, 0);
        // The port's rate is a 16-bit word, so 115200 is expected as 115200 - 65536 = 49664.
        EXPECT_EQ(DoorState.port_baud, static_cast<uint16_t>(115200));
        EXPECT_EQ(DoorState.user_record, 42);
        EXPECT_STREQ(DoorState.user_name, "JANE ROE");
        EXPECT_STREQ(DoorState.first_name, "Jane");
        EXPECT_STREQ(DoorState.last_name, "Roe");
        EXPECT_STREQ(DoorState.alias, "jroe");
        EXPECT_EQ(DoorState.security_level, 60);
        EXPECT_EQ(DoorState.minutes_left, 45);
        EXPECT_EQ(DoorState.ansi, 1);
        EXPECT_EQ(DoorState.node, 3);
        // not in DOOR32.SYS
        EXPECT_STREQ(DoorState.sysop_name, "");
        EXPECT_STREQ(DoorState.password, "");
        EXPECT_STREQ(DoorState.city, "");
        EXPECT_EQ(DoorState.page_length, 0);
        EXPECT_EQ(DoorState.time_adjust, 0);
        EXPECT_EQ(DoorState.default_color, 14);
    }
}

TEST_F(DoorSysTest, Door32SysLinesAsTheyCome) {
    struct Case {
        // Line number to replacement text, counted from 1; lines not mentioned keep the sample
        // file's text.
        std::map<int, std::string> changes;
        int lines;
        int16_t local, ansi, node, minutes;
        const char* name;
    };
    for (const Case& c : {
             Case{{{1, "0"}}, 11, 1, 1, 3, 45, "JANE ROE"},   // local
             Case{{{10, "0"}}, 11, 0, 0, 3, 45, "JANE ROE"},  // ASCII
             Case{{{10, "4"}}, 11, 0, 1, 3, 45, "JANE ROE"},  // maximum graphics is ANSI too
             Case{{{6, ""}}, 11, 0, 1, 3, 45, ""},            // a blank name line shifts nothing
             Case{{}, 9, 0, 0, 0, 45, "JANE ROE"},            // no emulation, no node
             Case{{}, 10, 0, 1, 0, 45, "JANE ROE"},           // no node
             Case{{{6, std::string(40, 'N')}}, 11, 0, 1, 3, 45, "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"},  // 32 at
                                                                                                      // most
         }) {
        // The shorter files expect 0 for what they lack. On a used record, node 3 from an earlier
        // case could still be there.
        DoorState = DoorStateRecord{};
        copy_field(DoorState.bbs_dir, dir.path().c_str());
        dir.write_file("DOOR32.SYS", door32_sys(c.changes, c.lines));
        ASSERT_EQ(read_door_sys(), 0) << c.lines;
        EXPECT_EQ(DoorState.local_mode, c.local) << c.lines;
        EXPECT_EQ(DoorState.ansi, c.ansi) << c.lines;
        EXPECT_EQ(DoorState.node, c.node) << c.lines;
        EXPECT_EQ(DoorState.minutes_left, c.minutes) << c.lines;
        EXPECT_STREQ(DoorState.user_name, c.name) << c.lines;
        // The security level comes after the name lines, so 60 in the case with the blank name
        // shows that the lines behind it kept their places.
        EXPECT_EQ(DoorState.security_level, 60);
    }
}

// A BBS may leave a drop file from an earlier door beside the one it wrote
// for this call: the newer is read, and the log says which and why. Files
// written together (within DOS's two seconds) read as before: DOOR.SYS.
// The file the machine names is read whatever its age.
TEST_F(DoorSysTest, OfTwoDropFilesTheNewerIsRead) {
    struct Case {
        // The sign tells which file is older: 600 puts DOOR.SYS ten minutes back, -600 puts
        // door32.sys back. A difference of 2 either way counts as written together and DOOR.SYS is
        // read, even when door32.sys is the later; 4 is enough for the newer to win.
        int door32_later_seconds;  // door32.sys written this long after DOOR.SYS
        const char* named;
        bool door32;
        const char* logged;  // nullptr: nothing
    };
    for (const Case& c : {
             Case{600, nullptr, true,
                  "drop file: read door32.sys (12/22/26 14:30:00), newer than DOOR.SYS beside it "
                  "(12/22/26 14:20:00); --drop-file chooses"},
             Case{-600, nullptr, false,
                  "drop file: read DOOR.SYS (12/22/26 14:30:00), newer than door32.sys beside it "
                  "(12/22/26 14:20:00); --drop-file chooses"},
             Case{4, nullptr, true,
                  "drop file: read door32.sys (12/22/26 14:30:00), newer than DOOR.SYS beside it "
                  "(12/22/26 14:29:56); --drop-file chooses"},
             Case{2, nullptr, false,
                  "drop file: read DOOR.SYS (12/22/26 14:29:58), written with door32.sys beside it "
                  "(12/22/26 14:30:00); --drop-file chooses"},
             Case{-2, nullptr, false,
                  "drop file: read DOOR.SYS (12/22/26 14:30:00), written with door32.sys beside it "
                  "(12/22/26 14:29:58); --drop-file chooses"},
             Case{600, "DOOR.SYS", false, nullptr},
             Case{-600, "DOOR32.SYS", true, nullptr},
         }) {
        SCOPED_TRACE(std::to_string(c.door32_later_seconds) + (c.named ? c.named : ""));
        const std::string log = dir.path() + "/sysop.log";
        // Each case checks the log on its own. The cases that name a file expect it to be empty,
        // which a line from an earlier case would spoil.
        std::filesystem::remove(log);
        pc.machine.set_environment("QUILLOLOG", log);
        pc.machine.set_environment("QUILLODROPFILE", c.named ? c.named : "");
        dir.write_file("DOOR.SYS", door_sys());
        dir.write_file("door32.sys", door32_sys());
        // The machine's clock counts nanoseconds, file times are whole seconds.
        const time_t now = kDefaultStartNs / pc::kNanosPerSecond;  // 14:30:00
        // Done after both files are written, because writing sets a file's time anew. The newer
        // file gets the time now and the older is moved back, so neither lies in the future. For
        // -2, DOOR.SYS is stamped 14:30:00 and door32.sys 14:29:58.
        dir.set_modified("DOOR.SYS", now - (c.door32_later_seconds > 0 ? c.door32_later_seconds : 0));
        dir.set_modified("door32.sys", now + (c.door32_later_seconds < 0 ? c.door32_later_seconds : 0));
        DoorState = DoorStateRecord{};
        copy_field(DoorState.bbs_dir, dir.path().c_str());
        ASSERT_EQ(read_door_sys(), 0);
        EXPECT_EQ(DoorState.door32, c.door32 ? 1 : 0);
        EXPECT_STREQ(DoorState.user_name, c.door32 ? "JANE ROE" : "JOHN Q PUBLIC");
        EXPECT_STREQ(DoorState.drop_file_name, c.door32 ? "door32.sys" : "DOOR.SYS");
        // A log that was not created counts as an empty one, which is what the cases with a named
        // file expect.
        std::string logged = dir.exists("sysop.log") ? dir.read_file("sysop.log") : "";
        // The ": " in front and the line end behind pin the message down as the whole rest of its
        // line, whatever the log writes ahead of it.
        if (c.logged)
            EXPECT_NE(logged.find(std::string(": ") + c.logged + "\n"), std::string::npos) << logged;
        else
            EXPECT_EQ(logged, "");
    }
}

// A file that ends before a line the door needs is refused, whichever it
// is: DOOR.SYS before the caller's name, DOOR32.SYS before the time left.
TEST_F(DoorSysTest, FileTooShortIsRefused) {
    struct Case {
        const char* file_name;
        std::string text;
        int16_t result;
        // DIR stands for the scratch folder, whose path is not known until the test runs; it is
        // replaced below. An empty text goes with a file that is accepted.
        const char* says;
    };
    for (const Case& c : {
             Case{"DOOR.SYS", door_sys({}, 9), kDropFileTooShort,
                  "DOOR.SYS in DIR ends before the caller's name"},
             Case{"door.sys", "", kDropFileTooShort, "door.sys in DIR ends before the caller's name"},
             Case{"DOOR.SYS", door_sys({}, 10), 0, ""},
             Case{"DOOR32.SYS", door32_sys({}, 5), kDropFileTooShort,
                  "DOOR32.SYS in DIR ends before the caller's name"},
             Case{"DOOR32.SYS", "", kDropFileTooShort, "DOOR32.SYS in DIR ends before the caller's name"},
             Case{"door32.sys", door32_sys({}, 6), kDropFileTooShort,
                  "door32.sys in DIR ends before the caller's time left (line 9)"},
             Case{"DOOR32.SYS", door32_sys({}, 8), kDropFileTooShort,
                  "DOOR32.SYS in DIR ends before the caller's time left (line 9)"},
             Case{"DOOR32.SYS", door32_sys({}, 9), 0, ""},
         }) {
        // Both spellings of both files go, or a complete file from an earlier case could be read
        // in place of the short one.
        for (const char* old : {"DOOR.SYS", "door.sys", "DOOR32.SYS", "door32.sys"})
            std::filesystem::remove(dir.path() + "/" + old);
        dir.write_file(c.file_name, c.text);
        EXPECT_EQ(read_door_sys(), c.result) << c.file_name << ": " << c.text.size() << " bytes";
        std::string says = c.says;
        if (says.find("DIR") != std::string::npos) says.replace(says.find("DIR"), 3, dir.path());
        // The message is compared after refusals alone; the accepted files have no text to check.
        if (c.result != 0) {
            EXPECT_EQ(drop_file_refusal(), says);
        }
    }
}

// DOOR32.SYS line 2 is the caller's descriptor: a whole number, -1 for none.
TEST_F(DoorSysTest, Door32SysHandleIsAWholeNumber) {
    struct Case {
        const char* line_2;
        // The marker can share the field with real handles because -2 written in the file is
        // itself refused, as the cases show.
        int32_t handle;  // -2: refused
    };
    // Spaces around the number are allowed, a plus sign or a second number is not. 2147483647 is
    // the largest 32-bit signed value, and one more is refused instead of wrapping. 4294967296 and
    // 4294967299 would become 0 and 3 if cut to 32 bits, and so pass for somebody else's
    // descriptor.
    for (const Case& c : {
             Case{"16", 16},
             Case{"-1", -1},
             Case{"0", 0},
             Case{" 7 ", 7},
             Case{"2147483647", 2147483647},
             Case{"abc", -2},
             Case{"", -2},
             Case{"4294967296", -2},
             Case{"4294967299", -2},
             Case{"2147483648", -2},
             Case{"1e20", -2},
             Case{"16 17", -2},
             Case{"-2", -2},
             Case{"+5", -2},
             Case{"-", -2},
         }) {
        SCOPED_TRACE(c.line_2);
        DoorState = DoorStateRecord{};
        copy_field(DoorState.bbs_dir, dir.path().c_str());
        dir.write_file("DOOR32.SYS", door32_sys({{2, c.line_2}}));
        if (c.handle == -2) {
            EXPECT_EQ(read_door_sys(), kDropFileBadLine);
            // The message quotes the line as the file has it, so the empty line appears as a pair
            // of quotes with nothing between them.
            EXPECT_EQ(drop_file_refusal(), "DOOR32.SYS in " + dir.path() + ": line 2 \"" + c.line_2 +
                                               "\" is not a handle (a whole number, -1 for none)");
        } else {
            EXPECT_EQ(read_door_sys(), 0);
            EXPECT_EQ(DoorState.comm_handle, c.handle);
        }
    }
}

TEST_F(DoorSysTest, LinuxLineEndsReadLikeDosOnes) {
    ASSERT_EQ(read(door_sys({}, 52, "\n")), 0);
    EXPECT_STREQ(DoorState.user_name, "JOHN Q PUBLIC");
    EXPECT_STREQ(DoorState.sysop_name, "Fred");
    EXPECT_EQ(DoorState.messages_left, 7);
}

// read() writes the upper-case name, so this test writes the file itself.
TEST_F(DoorSysTest, LowerCaseFileNameIsFound) {
    dir.write_file("door.sys", door_sys());
    EXPECT_EQ(read_door_sys(), 0);
    EXPECT_STREQ(DoorState.first_name, "John");
}

struct PortCase {
    // The digit after COM gives the port: 1 to 4 become com_index 0 to 3. A 0 or no digit at all
    // makes the call local, with com_index 0.
    const char* line_1;
    const char* line_2;
    const char* line_5;
    int16_t local_mode;
    int16_t com_index;
    uint16_t port_baud;
    int32_t caller_rate;  // line 2 whole, for the sysop's status bar
};

// Takes the cleared record and read() from DoorSysTest and adds the parameter, so each PortCase
// runs as a test of its own with a fresh fixture.
class PortAndRate : public DoorSysTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortAndRate, FromLines1And5) {
    const PortCase& c = GetParam();
    ASSERT_EQ(read(door_sys({{1, c.line_1}, {2, c.line_2}, {5, c.line_5}})), 0);
    EXPECT_EQ(DoorState.local_mode, c.local_mode);
    EXPECT_EQ(DoorState.com_index, c.com_index);
    EXPECT_EQ(DoorState.port_baud, c.port_baud);
    EXPECT_EQ(DoorState.caller_rate, c.caller_rate);
}

INSTANTIATE_TEST_SUITE_P(Lines, PortAndRate,
                         ::testing::Values(PortCase{"COM0:", "2400", "N", 1, 0, 2400, 2400},
                                           PortCase{"COM2:", "2400", "N", 0, 1, 2400, 2400},
                                           PortCase{"COM1:", "2400", "Y", 0, 0, 19200, 2400},
                                           PortCase{"COM4:", "14400", "38400", 0, 3, 38400, 14400},
                                           PortCase{"COM", "9600", "N", 1, 0, 9600, 9600},  // no digit: local
                                           PortCase{"COM3", "300", "fast", 0, 2, 0, 300},
                                           // wider than 16 bits: the port word wraps, the rate shown does not
                                           PortCase{"COM1:", "115200", "N", 0, 0, 49664, 115200},
                                           PortCase{"COM1:", "115200", "57600", 0, 0, 57600, 115200}));

TEST_F(DoorSysTest, NamesAreCutAndCapitalised) {
    // user_name keeps the line as written, outer spaces and case included. The first and last
    // names are its first two words, with one capital each and the rest in lower case, so
    // "o'BRIEN" becomes "O'brien" and the Q of JOHN Q PUBLIC becomes the last name. The cut to 32
    // comes before the split: 16 letters, a space and 15 more, so the long last name ends at
    // "Qrstuvwxyzabcde".
    struct NameCase {
        const char* line;
        const char* user;
        const char* first;
        const char* last;
    } cases[] = {
        {"JOHN Q PUBLIC", "JOHN Q PUBLIC", "John", "Q"},
        {"madonna", "madonna", "Madonna", ""},
        {"  o'BRIEN   mc-DONALD ", "  o'BRIEN   mc-DONALD ", "O'brien", "Mc-donald"},
        // 40 characters: the first 32 are the name.
        {"ABCDEFGHIJKLMNOP QRSTUVWXYZABCDEFGHIJKLMN", "ABCDEFGHIJKLMNOP QRSTUVWXYZABCDE", "Abcdefghijklmnop",
         "Qrstuvwxyzabcde"},
    };
    for (const NameCase& c : cases) {
        DoorState = DoorStateRecord{};
        copy_field(DoorState.bbs_dir, dir.path().c_str());
        ASSERT_EQ(read(door_sys({{10, c.line}})), 0);
        EXPECT_STREQ(DoorState.user_name, c.user) << c.line;
        EXPECT_STREQ(DoorState.first_name, c.first) << c.line;
        EXPECT_STREQ(DoorState.last_name, c.last) << c.line;
    }
}

TEST_F(DoorSysTest, GraphicsOnlyForUpperCaseGr) {
    for (const auto& [word, ansi] : {std::pair{"GR", 1}, {"gr", 0}, {"NG", 0}, {"7E", 0}}) {
        // A value that no case expects, so both the 1 and the 0 must have been written by the read
        // and cannot be left over.
        DoorState.ansi = 9;
        ASSERT_EQ(read(door_sys({{20, word}})), 0);
        EXPECT_EQ(DoorState.ansi, ansi) << word;
    }
}

TEST_F(DoorSysTest, LongConferenceLineIsDroppedWhole) {
    for (size_t length : {size_t{97}, size_t{98}, size_t{300}}) {
        ASSERT_EQ(read(door_sys({{23, std::string(length, '1')}})), 0);
        EXPECT_STREQ(DoorState.expiration_date, "12/31/27") << length;  // line 25 still in place
        EXPECT_EQ(DoorState.messages_left, 7) << length;
    }
}

// An empty line, or one without the number its field needs, leaves that
// field as it was and every other field where it belongs.
TEST_F(DoorSysTest, EmptyLinesLeaveTheirFieldAndShiftNothing) {
    struct Case {
        int line;
        const char* text;
        // Keys are the names in kFields. An empty map means the line fills no field of that table,
        // so the whole typical column must come out unchanged.
        std::map<std::string, std::string> fields;  // those that differ from the typical file's
    };
    for (const Case& c : {
             Case{1, "", {{"local_mode", "0"}}},  // the start value: COM1
             Case{2, "", {{"caller_baud", "0"}, {"caller_rate", "0"}}},
             Case{4, "", {{"node", "0"}}},
             Case{15, "", {{"security_level", "0"}}},
             Case{15, "none", {{"security_level", "0"}}},
             Case{17, "", {{"last_call_date", ""}}},
             Case{20, "", {{"ansi", "0"}}},
             Case{21, "", {{"page_length", "0"}}},
             Case{24, "", {}},
             Case{25, "", {{"expiration_date", ""}}},
             Case{27, "", {}},
             Case{28, "", {{"uploads", "0"}}},
             Case{33, "", {{"main_dir", ""}}},
             Case{35, "", {{"sysop_name", ""}}},
             Case{41, "", {{"default_color", "14"}}},
             Case{42, "", {{"time_adjust", "0"}}},
             Case{42, "-", {{"time_adjust", "0"}}},
             Case{52, "", {{"messages_left", "0"}}},
         }) {
        SCOPED_TRACE("line " + std::to_string(c.line) + " '" + c.text + "'");
        DoorState = DoorStateRecord{};
        copy_field(DoorState.bbs_dir, dir.path().c_str());
        ASSERT_EQ(read(door_sys({{c.line, c.text}})), 0);
        // The whole table is checked for every case, not just the changed field, since a line
        // skipped or read twice would show in the fields after it.
        for (const FieldRow& row : kFields) {
            auto changed = c.fields.find(row.field);
            EXPECT_EQ(row.value(), changed != c.fields.end() ? changed->second : row.typical) << row.field;
        }
    }
}

// A second word or number on a line belongs to no other field.
TEST_F(DoorSysTest, TheRestOfALineIsNeverTheNextField) {
    // Each extra word would be a plausible value for the field that follows: 2400 for the rate,
    // 200 for the times on, NG for the page length, Smith for the alias. The checks below expect
    // those fields to hold their own lines' values.
    ASSERT_EQ(read(door_sys({{1, "COM1: 2400"}, {15, "100 200"}, {20, "GR NG"}, {35, "Fred Smith"}})), 0);
    EXPECT_EQ(DoorState.local_mode, 0);
    EXPECT_EQ(DoorState.caller_rate, 38400);
    EXPECT_EQ(DoorState.security_level, 100);
    EXPECT_EQ(DoorState.times_on, 42);
    EXPECT_EQ(DoorState.ansi, 1);
    EXPECT_EQ(DoorState.page_length, 24);
    EXPECT_STREQ(DoorState.sysop_name, "Fred");
    EXPECT_STREQ(DoorState.alias, "JQP");
}

// The dates the status bar shows in eight columns: one with a four-digit
// year is the same day with two.
TEST_F(DoorSysTest, FourDigitYearsFitTheStatusBar) {
    struct Case {
        const char* written;
        const char* last_call;  // line 17, eight characters
        const char* expiry;     // line 25, nine
    };
    for (const Case& c : {
             Case{"01-01-1971", "01-01-71", "01-01-71"},
             Case{"12/31/2027", "12/31/27", "12/31/27"},
             Case{"1/31/2027", "1/31/27", "1/31/27"},
             Case{"1/2/1980", "1/2/1980", "1/2/1980"},  // eight characters fit as they are
             Case{"12/20/26", "12/20/26", "12/20/26"},
             // no date of that form: cut as any word is
             Case{"01/01-1971", "01/01-19", "01/01-197"},
             Case{"1971-01-01", "1971-01-", "1971-01-0"},
             Case{"01-01-197x", "01-01-19", "01-01-197"},
         }) {
        ASSERT_EQ(read(door_sys({{17, c.written}, {25, c.written}})), 0);
        EXPECT_STREQ(DoorState.last_call_date, c.last_call) << c.written;
        EXPECT_STREQ(DoorState.expiration_date, c.expiry) << c.written;
    }
    ASSERT_EQ(read(door_sys({{32, "10/22/1988"}})), 0);
    EXPECT_STREQ(DoorState.birth_date, "10/22/19");  // not on the bar: the first 8 characters, as ever
}

// The sysop's name stops at the first space, the adjustment keeps its sign and the password is cut
// at 20 characters.
TEST_F(DoorSysTest, FieldsFromOddLines) {
    ASSERT_EQ(read(door_sys(
                  {{32, "10/22/1988"}, {35, "Fred Smith"}, {42, "-10"}, {14, "PASSWORD-LONGER-THAN-20"}})),
              0);
    EXPECT_STREQ(DoorState.birth_date, "10/22/19");
    EXPECT_STREQ(DoorState.sysop_name, "Fred");
    EXPECT_EQ(DoorState.time_adjust, -10);
    EXPECT_STREQ(DoorState.password, "PASSWORD-LONGER-THAN");
}

// The field takes up to eight characters of the line, line end included. "10/22/1988" fills it
// before the end is reached, but "1/2/80" has six, so the "\n" comes in as the seventh. Code that
// compares or prints the date has to reckon with it.
TEST_F(DoorSysTest, ShortBirthDateKeepsItsLineEnd) {
    ASSERT_EQ(read(door_sys({{32, "1/2/80"}})), 0);
    EXPECT_STREQ(DoorState.birth_date, "1/2/80\n");
}

TEST_F(DoorSysTest, NumberThatIsNotThereKeepsTheField) {
    // Differs from the start value 0, so the test can tell a field left alone from one that was
    // reset to zero.
    DoorState.security_level = 77;
    ASSERT_EQ(read(door_sys({{15, "none"}})), 0);
    EXPECT_EQ(DoorState.security_level, 77);
    EXPECT_EQ(DoorState.times_on, 42);  // line 16, from its own line
}

TEST_F(DoorSysTest, ShortFileKeepsInitialValues) {
    ASSERT_EQ(read(door_sys({}, 41)), 0);
    EXPECT_EQ(DoorState.default_color, 14);
    EXPECT_EQ(DoorState.time_adjust, 0);
    EXPECT_STREQ(DoorState.sysop_name, "Fred");
    ASSERT_EQ(read(door_sys({{41, "3"}, {42, "-10"}}, 42)), 0);
    EXPECT_EQ(DoorState.default_color, 3);
    EXPECT_EQ(DoorState.time_adjust, -10);
}

TEST_F(DoorSysTest, NodeRule) {
    struct NodeCase {
        int lines;
        const char* line_40;
        bool pcboard;
        bool dummylok;
        int16_t node;
    } cases[] = {
        {52, "N", false, false, 0},  // no record locking
        {52, "Y", false, false, 4},  // locking: kept, nothing probed
        {35, "", false, true, 4},    // short file, DUMMYLOK.DAT there
        {35, "", false, false, 0},   // short file, no DUMMYLOK.DAT
        {35, "", true, false, 4},    // PCBoard: a short file never changes it
        {39, "", false, false, 0},   // lines 36 to 40 not all there
    };
    for (const NodeCase& c : cases) {
        DoorState = DoorStateRecord{};
        copy_field(DoorState.bbs_dir, dir.path().c_str());
        DoorState.pcboard_mode = c.pcboard ? 1 : 0;
        std::filesystem::create_directories(dir.path() + "/main");
        std::filesystem::remove(dir.path() + "/main/DUMMYLOK.DAT");
        if (c.dummylok) dir.write_file("main/DUMMYLOK.DAT", "");
        ASSERT_EQ(read(door_sys({{4, "4"}, {33, dir.path() + "/main"}, {40, c.line_40}}, c.lines)), 0);
        EXPECT_EQ(DoorState.node, c.node) << c.lines << " lines, line 40 '" << c.line_40 << "'";
    }
}

// file_missing() answers 0 for there and 1 for missing. Names are matched without regard to case
// and take DOS backslashes, and a folder that does not exist gives the same 1 as a missing file.
TEST_F(DoorSysTest, FileProbe) {
    dir.write_file("there.txt", "x");
    dir.write_file("sub/inside.txt", "x");
    EXPECT_EQ(file_missing("there.txt"), 0);
    EXPECT_EQ(file_missing("THERE.TXT"), 0);
    EXPECT_EQ(file_missing("sub\\inside.txt"), 0);
    EXPECT_EQ(file_missing("sub"), 0);  // refused (a directory), so there
    EXPECT_EQ(file_missing("absent.txt"), 1);
    EXPECT_EQ(file_missing("nowhere\\absent.txt"), 1);
}

}  // namespace
}  // namespace quillo_test
