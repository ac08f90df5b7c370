// Reading DOOR.SYS into DoorState: the line map, short and odd files, the node rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "door/door_start.h"
#include "door/door_state.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

class DoorSysTest : public ::testing::Test {
protected:
    DoorSysTest() {
        DoorState = DoorStateRecord{};
        copy_field(DoorState.bbs_dir, dir.path().c_str());
    }
    int16_t read(const std::string& text) {
        dir.write_file("DOOR.SYS", text);
        return read_door_sys();
    }
    ScratchDirectory dir;
    TestMachine pc;
};

TEST_F(DoorSysTest, TypicalFileFillsEveryField) {
    ASSERT_EQ(read(door_sys()), 0);
    EXPECT_EQ(DoorState.local_mode, 1);
    EXPECT_EQ(DoorState.com_index, 0);
    EXPECT_EQ(static_cast<uint16_t>(DoorState.caller_baud), 38400);
    EXPECT_EQ(DoorState.data_bits, 8);
    EXPECT_EQ(DoorState.port_baud, 38400);
    EXPECT_EQ(DoorState.screen_on, 1);
    EXPECT_EQ(DoorState.printer_on, 0);
    EXPECT_STREQ(DoorState.user_name, "JOHN Q PUBLIC");
    EXPECT_STREQ(DoorState.first_name, "John");
    EXPECT_STREQ(DoorState.last_name, "Q");
    EXPECT_STREQ(DoorState.city, "Springfield, IL");
    EXPECT_STREQ(DoorState.home_phone, "217-555-0100");
    EXPECT_STREQ(DoorState.data_phone, "217-555-0199");
    EXPECT_STREQ(DoorState.password, "SECRET");
    EXPECT_EQ(DoorState.security_level, 100);
    EXPECT_EQ(DoorState.times_on, 42);
    EXPECT_STREQ(DoorState.last_call_date, "12/20/26");
    EXPECT_EQ(DoorState.minutes_left, 60);
    EXPECT_EQ(DoorState.ansi, 1);
    EXPECT_EQ(DoorState.page_length, 24);
    EXPECT_EQ(DoorState.expert, 0);
    EXPECT_STREQ(DoorState.expiration_date, "12/31/27");
    EXPECT_EQ(DoorState.user_record, 17);
    EXPECT_EQ(DoorState.uploads, 5);
    EXPECT_EQ(DoorState.downloads, 10);
    EXPECT_EQ(DoorState.max_daily_dl_k, 1024);
    EXPECT_STREQ(DoorState.birth_date, "01/15/80");
    EXPECT_STREQ(DoorState.sysop_name, "Fred");
    EXPECT_STREQ(DoorState.alias, "JQP");
    EXPECT_STREQ(DoorState.event_time, "02:00\n");
    EXPECT_EQ(DoorState.default_color, 14);
    EXPECT_EQ(DoorState.time_adjust, 0);
    EXPECT_STREQ(DoorState.last_scan_date, "12/20/26\n");
    EXPECT_EQ(DoorState.max_daily_files, 10);
    EXPECT_EQ(DoorState.upload_k, 100);
    EXPECT_EQ(DoorState.download_k, 200);
    EXPECT_EQ(DoorState.doors_opened, 3);
    EXPECT_EQ(DoorState.messages_left, 7);
    EXPECT_EQ(DoorState.node, 1);  // line 40 is Y: record locking, node kept
}

TEST_F(DoorSysTest, MissingFileIsReported) {
    EXPECT_EQ(read_door_sys(), kDropFileMissing);
}

// Without a DOOR.SYS, DOOR32.SYS fills the same fields; what it lacks keeps
// the value a DOOR.SYS without it gives.
TEST_F(DoorSysTest, Door32SysFillsTheSameFields) {
    struct Case {
        const char* file_name;
        std::string text;
    };
    for (const Case& c : {Case{"DOOR32.SYS", door32_sys()}, Case{"door32.sys", door32_sys({}, 11, "\n")},
                          Case{"Door32.Sys", door32_sys({}, 11, "\n") + "extra line\n"}}) {
        SCOPED_TRACE(c.file_name);
        DoorState = DoorStateRecord{};
        copy_field(DoorState.bbs_dir, dir.path().c_str());
        std::filesystem::remove(dir.path() + "/DOOR.SYS");
        for (const char* old : {"DOOR32.SYS", "door32.sys", "Door32.Sys"})
            std::filesystem::remove(dir.path() + "/" + old);
        dir.write_file(c.file_name, c.text);
        ASSERT_EQ(read_door_sys(), 0);
        EXPECT_EQ(DoorState.door32, 1);
        EXPECT_STREQ(DoorState.drop_file, "DOOR32.SYS");
        EXPECT_EQ(DoorState.comm_type, 2);
        EXPECT_EQ(DoorState.comm_handle, 5);
        EXPECT_EQ(DoorState.local_mode, 0);
        EXPECT_EQ(DoorState.com_index, 0);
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
             Case{{}, 6, 0, 0, 0, 0, "JANE ROE"},             // the name is the last line
             Case{{{6, std::string(40, 'N')}}, 11, 0, 1, 3, 45, "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"},  // 32 at
                                                                                                      // most
         }) {
        DoorState = DoorStateRecord{};
        copy_field(DoorState.bbs_dir, dir.path().c_str());
        dir.write_file("DOOR32.SYS", door32_sys(c.changes, c.lines));
        ASSERT_EQ(read_door_sys(), 0) << c.lines;
        EXPECT_EQ(DoorState.local_mode, c.local) << c.lines;
        EXPECT_EQ(DoorState.ansi, c.ansi) << c.lines;
        EXPECT_EQ(DoorState.node, c.node) << c.lines;
        EXPECT_EQ(DoorState.minutes_left, c.minutes) << c.lines;
        EXPECT_STREQ(DoorState.user_name, c.name) << c.lines;
        EXPECT_EQ(DoorState.security_level, c.lines >= 8 ? 60 : 0);
    }
}

TEST_F(DoorSysTest, DoorSysWinsOverDoor32Sys) {
    dir.write_file("DOOR32.SYS", door32_sys());
    ASSERT_EQ(read(door_sys()), 0);
    EXPECT_EQ(DoorState.door32, 0);
    EXPECT_STREQ(DoorState.user_name, "JOHN Q PUBLIC");
}

// A file that ends before the caller's name is refused, whichever it is.
TEST_F(DoorSysTest, FileTooShortForTheNameIsRefused) {
    struct Case {
        const char* file_name;
        std::string text;
        int16_t result;
    };
    for (const Case& c : {
             Case{"DOOR.SYS", door_sys({}, 9), kDropFileTooShort},
             Case{"DOOR.SYS", "", kDropFileTooShort},
             Case{"DOOR.SYS", door_sys({}, 10), 0},
             Case{"DOOR32.SYS", door32_sys({}, 5), kDropFileTooShort},
             Case{"DOOR32.SYS", "", kDropFileTooShort},
             Case{"DOOR32.SYS", door32_sys({}, 6), 0},
         }) {
        std::filesystem::remove(dir.path() + "/DOOR.SYS");
        std::filesystem::remove(dir.path() + "/DOOR32.SYS");
        dir.write_file(c.file_name, c.text);
        EXPECT_EQ(read_door_sys(), c.result) << c.file_name << ": " << c.text.size() << " bytes";
    }
}

TEST_F(DoorSysTest, LinuxLineEndsReadLikeDosOnes) {
    ASSERT_EQ(read(door_sys({}, 52, "\n")), 0);
    EXPECT_STREQ(DoorState.user_name, "JOHN Q PUBLIC");
    EXPECT_STREQ(DoorState.sysop_name, "Fred");
    EXPECT_EQ(DoorState.messages_left, 7);
}

TEST_F(DoorSysTest, LowerCaseFileNameIsFound) {
    dir.write_file("door.sys", door_sys());
    EXPECT_EQ(read_door_sys(), 0);
    EXPECT_STREQ(DoorState.first_name, "John");
}

struct PortCase {
    const char* line_1;
    const char* line_2;
    const char* line_5;
    int16_t local_mode;
    int16_t com_index;
    uint16_t port_baud;
    int32_t caller_rate;  // line 2 whole, for the sysop's status bar
};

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

TEST_F(DoorSysTest, EmptyWordLineShiftsLaterFields) {
    // An empty line 27 is skipped by the word read, which takes line 28.
    ASSERT_EQ(read(door_sys({{27, ""}})), 0);
    EXPECT_EQ(DoorState.uploads, 10);   // line 29
    EXPECT_EQ(DoorState.downloads, 0);  // line 30
}

TEST_F(DoorSysTest, FieldsFromOddLines) {
    ASSERT_EQ(read(door_sys(
                  {{32, "10/22/1988"}, {35, "Fred Smith"}, {42, "-10"}, {14, "PASSWORD-LONGER-THAN-20"}})),
              0);
    EXPECT_STREQ(DoorState.birth_date, "10/22/19");
    EXPECT_STREQ(DoorState.sysop_name, "Fred");
    EXPECT_EQ(DoorState.time_adjust, -10);
    EXPECT_STREQ(DoorState.password, "PASSWORD-LONGER-THAN");
}

TEST_F(DoorSysTest, ShortBirthDateKeepsItsLineEnd) {
    ASSERT_EQ(read(door_sys({{32, "1/2/80"}})), 0);
    EXPECT_STREQ(DoorState.birth_date, "1/2/80\n");
}

TEST_F(DoorSysTest, NumberThatIsNotThereKeepsTheField) {
    DoorState.security_level = 77;
    ASSERT_EQ(read(door_sys({{15, "none"}})), 0);
    EXPECT_EQ(DoorState.security_level, 77);
    // The next read (line 16, a long) starts at that text and fails too, so
    // the rest of the file shifts by one.
    EXPECT_EQ(DoorState.times_on, 0);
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
