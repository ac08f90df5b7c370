// The sysop's hot keys: the dispatch in process, and in whole door runs the
// DOS shell, sending the caller back, chat, status pages and time keys.
#include "console/hot_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/door_state.h"
#include "pc/program/crt.h"
#include "supervise/status_bar.h"
#include "support/door_call_test.h"
#include "support/door_run.h"
#include "support/door_state_setup.h"
#include "support/drop_files.h"
#include "support/golden_screen.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// Tests the hot keys at two levels. The HotKeyDispatch tests call hot_key directly, then compare
// its return value, DoorState and the simulated screen with what they were before. The HotKeyCall
// tests build a Script of sysop keys and caller bytes, let run play it through a whole call, and
// read the outcome from the DoorResult and from the files left in dir. Runs within one test share
// that directory, so loops over several cases put comment.txt and ZELDOS.DAT back to a known state
// before each run.
constexpr uint16_t kKeyCtrlK = 0x250B;
// A key word holds the scan code in its high byte and the character in its low byte: 2Dh is the X
// key and 18h is Ctrl-X, the same 18h a caller sends as a plain byte.
constexpr uint16_t kKeyCtrlX = 0x2D18;

// The member pc is built before the constructor body runs, so begin_local_call and the field
// copies already have a machine under them. The name and city set here are the texts by which the
// Home and PgDn pages are recognised.
class HotKeyDispatch : public ::testing::Test {
protected:
    HotKeyDispatch() {
        begin_local_call();
        DoorState.page_length = 24;  // 0 would have every newline take a waiting key
        copy_field(DoorState.user_name, "JOHN Q PUBLIC");
        copy_field(DoorState.city, "Springfield, IL");
    }
    // The status bar is the bottom two of the 25 rows, 23 and 24 counted from 0; the rows above
    // are the door's work area.
    std::string bar() { return pc.machine.screen().row_bytes(23) + pc.machine.screen().row_bytes(24); }
    TestMachine pc;
};

// Codes of keys without a character are 256 plus the scan code: Home is scan code 71, so 327. The
// rows for Home, End and PgDn start on a page other than the one the key brings up, so finding the
// text proves that the page changed.
TEST_F(HotKeyDispatch, PagesAndMinutes) {
    struct KeyCase {
        const char* key;
        KeyCode code;
        // Three outcomes are told apart: -2 after a change of status page, 0 for a key used up
        // here, and the code itself for Ctrl-F10, which is left to the code that asked for a key.
        KeyCode result;
        int16_t page_before;
        const char* page_shows;  // nullptr: the bar stays as it was
        int16_t adjust;
    } cases[] = {
        {"Home", 327, -2, 2, "JOHN Q PUBLIC", 0},   {"End", 335, -2, 0, "[F5] = Dos Shell", 0},
        {"PgDn", 337, -2, 0, "Springfield, IL", 0}, {"Up", 328, 0, 4, nullptr, 5},
        {"Down", 336, 0, 4, nullptr, -5},           {"Ctrl-F10", 359, 359, 2, nullptr, 0},
    };
    for (const KeyCase& c : cases) {
        status_show(c.page_before);
        // Read after status_show, so that the comparison for Up, Down and Ctrl-F10 is with the
        // page just drawn and not with the one left by the previous row.
        const std::string before = bar();
        // Starting from 10 rather than 0 shows that the keys add to an adjustment already made: Up
        // gives 15 and Down gives 5.
        DoorState.time_adjust = 10;
        EXPECT_EQ(hot_key(c.code), c.result) << c.key;
        EXPECT_EQ(DoorState.time_adjust, 10 + c.adjust) << c.key;
        if (c.page_shows)
            EXPECT_NE(bar().find(c.page_shows), std::string::npos) << c.key;
        else
            EXPECT_EQ(bar(), before) << c.key;
    }
}

// The time adjustment is a 16-bit word: Up and Down stop at its limits
// rather than wrap round to a caller whose time is used up (or endless).
TEST_F(HotKeyDispatch, UpAndDownStopAtTheLimitsOfTheWord) {
    // The first row of each direction lands exactly on the limit, 32762 + 5 = 32767, and must not
    // be cut short. In the second the sum passes it: 32765 + 5 = 32770 would wrap to -32766 in 16
    // bits. The third already stands at the limit and must stay there.
    struct Case {
        int16_t before;
        KeyCode key;
        int16_t after;
    } cases[] = {{32762, 328, 32767},   {32765, 328, 32767},   {32767, 328, 32767},
                 {-32763, 336, -32768}, {-32766, 336, -32768}, {-32768, 336, -32768}};
    for (const Case& c : cases) {
        DoorState.time_adjust = c.before;
        hot_key(c.key);
        EXPECT_EQ(DoorState.time_adjust, c.after) << c.before << (c.key == 328 ? " Up" : " Down");
    }
}

// The gaps in the list are the keys that do act: F5 (319), F8 (322), Home, Up, End, Down and PgDn.
// F10 is in it only because a chat is marked as running; a new hot key has to be taken out of this
// list.
TEST_F(HotKeyDispatch, OtherKeysDoNothing) {
    struct Other {
        const char* key;
        KeyCode code;
    } cases[] = {
        {"255", 255},     {"F1", 315},       {"F2", 316},        {"F3", 317},        {"F4", 318},
        {"F6", 320},      {"F7", 321},       {"F9", 323},        {"PgUp", 329},      {"Left", 331},
        {"Right", 333},   {"Ins", 338},      {"Del", 339},       {"Alt-X", 301},     {"Ctrl-F1", 350},
        {"Alt-F10", 369}, {"Shift-F5", 344}, {"Ctrl-Home", 375}, {"Ctrl-PgDn", 374}, {"F10 in chat", 324},
    };
    status_show(0);
    DoorState.chat_active = 1;  // only for F10, which does nothing then
    for (const Other& c : cases) {
        const auto before = pc.machine.screen().cells();
        DoorState.time_adjust = 10;
        // An Esc waiting: a chat wrongly started here ends at once.
        pc.machine.keyboard().push(0x011B);
        // The Esc must still be in the keyboard buffer afterwards, since a chat or any other loop
        // reading keys would have taken it. The pop then leaves the buffer empty for the next
        // case.
        EXPECT_EQ(hot_key(c.code), 0) << c.key;
        EXPECT_FALSE(pc.machine.keyboard().empty()) << c.key;
        pc.machine.keyboard().pop();
        EXPECT_EQ(pc.machine.screen().cells(), before) << c.key;
        EXPECT_EQ(DoorState.time_adjust, 10) << c.key;
        // Still 1 from status_show(0) before the loop, so a key that changed the page without
        // redrawing the bar would be caught as well.
        EXPECT_EQ(DoorState.status_main_page, 1) << c.key;
    }
}

// The credit is a signed 16-bit word at offsets 103 and 104, low byte first: 11 is stored as 0Bh
// 00h. The rest is filled with Z, so a read at a wrong offset gives a value that no test expects.
std::string record_with_credit(int16_t credit) {
    std::string bytes(141, 'Z');
    bytes[103] = static_cast<char>(credit & 0xFF);
    bytes[104] = static_cast<char>((credit >> 8) & 0xFF);
    return bytes;
}

// The inverse of record_with_credit. A record too short to hold both bytes gives -1, which no test
// expects, so it fails the comparison instead of reading past the end. The casts to uint8_t keep a
// byte of 80h or more from being sign-extended over the other byte.
int16_t credit_of(const std::string& record) {
    if (record.size() < 105) return -1;
    return static_cast<int16_t>(static_cast<uint8_t>(record[103]) | static_cast<uint8_t>(record[104]) << 8);
}

// The text without the door's colour sequences (ESC [ 0 ; 1 ; 3 n m).
std::string without_colours(std::string text) {
    // The search text is seven characters long, and the colour digit and the m after it make the
    // nine erased. Each pass shortens the text, so the loop ends when no sequence is left.
    for (size_t at; (at = text.find("\x1b[0;1;3")) != std::string::npos;) text.erase(at, 9);
    return text;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// QUILLO.CNF gives a credit of 10 minutes.
class HotKeyCall : public DoorCallTest {
protected:
    // The record starts with no credit, so whatever a test reads back from ZELDOS.DAT was given by
    // the call itself.
    HotKeyCall() {
        caller_on_com1 = true;
        dir.write_file("ZELDOS.DAT", record_with_credit(0));
        write_door_sys();
    }
};

// No Enter follows the typed text, so F8 has to break into a line still being edited: the caller
// sees the line ended before the red message.
TEST_F(HotKeyCall, F8SendsTheCallerBack) {
    DoorResult result = run(Script().wait_for_caller(" 1: ").type("half a line").key(bios_key::kF8));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(has(result.caller_received,
                    "half a line\r\n\x1b[0;1;31mReturning You To The BBS\r\n\x07\x1b[0;1;33m\r\n\r\n"
                    "Returning to Test BBS.\r\n"))
        << result.caller_received;
    EXPECT_TRUE(result.screen_contains("Returning You To The BBS"));
    // The half line was never ended, so it is not logged and no comment file appears.
    EXPECT_FALSE(dir.exists("comment.txt"));
}

// DOS keeps one current drive and directory for all programs: the sysop's
// cd in the shell would otherwise send the comment somewhere else.
TEST_F(HotKeyCall, F5RunsTheShellAndComesBackToTheDoorsDriveAndDirectory) {
    // The shell's second change goes to D:\SUB, so this directory has to exist before the run.
    std::filesystem::create_directories(dir.path() + "/elsewhere/sub");
    DoorRun door;
    door.drives = {{'D', dir.path() + "/elsewhere"}};
    // One change is on C: and the other on D:, so the door has to put back the drive as well as
    // the directory when the shell ends.
    door.shell_changes = {"C:\\", "D:\\SUB"};
    DoorResult result = run(Script()
                                .wait_for_caller(" 1: ")
                                .type("before the shell")
                                .key(bios_key::kEnd)  // the keys page while the shell is started
                                .key(bios_key::kF5)
                                .wait_for_caller(" 2: ")
                                .snapshot()
                                .type("after the shell\r\r"),
                            door);
    EXPECT_EQ(result.exit_code, 0);
    // A single entry: the shell was started once, in the door's own directory.
    EXPECT_EQ(result.shell_directories, std::vector<std::string>{dir.path()});
    EXPECT_TRUE(has(result.caller_received,
                    "before the shell\x1b[0;1;37m\r\n\r\nFred Has Exited To Dos, Please Wait ...\r\n\x07\r\n"
                    "I'm Back!\r\n\x07"))
        << result.caller_received;
    EXPECT_TRUE(has(dir.read_file("comment.txt"), "\r\nbefore the shell\r\nafter the shell\r\n"))
        << "the shell's Enter ended the first line, and the door wrote where it always does";
    // Both the directory the shell ended in and the root of its drive are checked, as a door that
    // restored only part of its place could write to either.
    EXPECT_FALSE(dir.exists("elsewhere/sub/comment.txt"));
    EXPECT_FALSE(dir.exists("elsewhere/comment.txt"));

    // An assertion that stops the test, because indexing an empty vector below would be undefined.
    ASSERT_EQ(result.snapshots.size(), 1u);
    // The work area was cleared, the bar drawn again on its main page.
    EXPECT_EQ(snapshot_rows(result.snapshots[0]), golden(R"(
        |
        |I'm Back!
        |
        | 2:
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
        |
        |
        |
        |
        | 1 (38400) JOHN Q PUBLIC                                           14:30  14:30
        | 12/20/26  TO =   42    Level = 100    U =    5    D =   10        [End]=Keys
    )"));
}

TEST_F(HotKeyCall, StatusPagesChangeWhileTheMorePromptWaits) {
    std::string greeting;
    for (int i = 1; i <= 30; ++i) greeting += "greeting line " + std::to_string(i) + "\r\n";
    dir.write_file("comment", greeting);
    // The status bar is on the local screen only, hence wait_for rather than wait_for_caller. Each
    // wait names a text of the page just asked for, so the snapshot is not taken before that page
    // is drawn.
    DoorResult result = run(Script()
                                .wait_for("MORE - [Y]es")
                                .key(bios_key::kEnd)
                                .wait_for("[F5] = Dos Shell")
                                .snapshot()
                                .key(bios_key::kPgDn)
                                .wait_for("Pwrd : ******")
                                .snapshot()
                                .key(bios_key::kHome)
                                .wait_for("[End]=Keys")
                                .snapshot()
                                .type("C")
                                .wait_for_caller("Press [")
                                .caller_sends(" ")
                                .wait_for_caller(" 1: ")
                                .caller_sends("\r"));
    EXPECT_EQ(result.exit_code, 0);
    ASSERT_EQ(result.snapshots.size(), 3u);
    // The work area holds still at the prompt while the pages change under it.
    const std::string work_area = golden(R"(
        |greeting line 3
        |greeting line 4
        |greeting line 5
        |greeting line 6
        |greeting line 7
        |greeting line 8
        |greeting line 9
        |greeting line 10
        |greeting line 11
        |greeting line 12
        |greeting line 13
        |greeting line 14
        |greeting line 15
        |greeting line 16
        |greeting line 17
        |greeting line 18
        |greeting line 19
        |greeting line 20
        |greeting line 21
        |greeting line 22
        |greeting line 23
        |greeting line 24
        |MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay
    )");
    const char* const bars[] = {
        // End: the keys
        R"(
            |            [F5] = Dos Shell        [F8] = Twit            [F10] = Chat
            |          [Home] = User Info      [CF10] = Answer Page      [↑↓] = Time
        )",
        // PgDn: more of the caller's details, SECRET masked
        R"(
            | Springfield, IL                 Home : 217-555-0100    Bus : 217-555-0199
            | Pwrd : ******           Subscription : 12/31/27       Page : 24
        )",
        // Home: the main page again
        R"(
            | 1 (38400) JOHN Q PUBLIC                                           14:30  14:30
            | 12/20/26  TO =   42    Level = 100    U =    5    D =   10        [End]=Keys
        )",
    };
    // Rows 0 to 22 must be the same in all three snapshots, while rows 23 and 24 follow the order
    // of the keys: End, PgDn, Home.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "snapshot " << i);
        EXPECT_EQ(snapshot_rows(result.snapshots[i], 0, 22), work_area);
        EXPECT_EQ(snapshot_rows(result.snapshots[i], 23, 24), golden(bars[i]));
    }
    EXPECT_FALSE(has(result.snapshots[1], "SECRET"));
}

// The two sides take turns, each waiting for the other's text to show, so the order of the words
// and their colours is fixed. Home in the middle of the sysop's words changes the status page
// without ending the chat.
TEST_F(HotKeyCall, ChatWithTheCaller) {
    DoorResult result = run(Script()
                                .wait_for_caller(" 1: ")
                                .caller_sends("first line")
                                .wait_for_caller("first line")
                                .key(bios_key::kF10)
                                .wait_for_caller("Hi, This Is Fred")
                                .type("hello ")
                                .wait_for("hello")
                                .key(bios_key::kHome)
                                .type("X")
                                .wait_for("hello X")
                                .caller_sends("hi \x1b there")
                                .wait_for_caller("there")
                                .key(bios_key::kF10)
                                .key(kKeyCtrlK)
                                .type("kk9")
                                .wait_for_caller("kk9")
                                .caller_sends("\x18")
                                .wait_for_caller(" 2: ")
                                .key(bios_key::kF8));  // leaves the chat on the screen
    EXPECT_EQ(result.exit_code, 0) << result.screen_text();
    const std::string& seen = result.caller_received;
    EXPECT_TRUE(has(seen, "first line\x1b[0;1;32m\r\n\r\nHi, This Is Fred\r\n\x07\r\n\x1b[0;1;32mhello "))
        << seen;
    EXPECT_TRUE(has(seen, "\x1b[0;1;37mhi  there"))
        << "the caller's lone Esc goes on no screen (on the local one it would open a sequence) and the chat "
           "goes on";
    // The first and the last match are at the same place only if the greeting was sent once.
    EXPECT_EQ(seen.find("Hi, This Is Fred"), seen.rfind("Hi, This Is Fred")) << "F10 in a chat starts none";
    EXPECT_FALSE(has(seen, "\x0b")) << "the sysop's Ctrl-K is not shown";
    EXPECT_FALSE(has(seen, "\x18"));
    // The white sequence comes from the caller's Ctrl-X: the colour is switched to theirs although
    // the byte itself is not shown.
    EXPECT_TRUE(has(seen, "kk9\x1b[0;1;37m\x1b[0;1;33m\r\n"))
        << "yellow again, and the chat's Enter ended the line";
    EXPECT_TRUE(has(dir.read_file("comment.txt"), "\r\nfirst line\r\n"));

    // On the local screen the sysop's words are bright green (G), the caller's
    // bright white (W); after a status page the sysop's are green again.
    EXPECT_EQ(screen_rows(result), golden(R"(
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
        | 1: first line
        |
        |Hi, This Is Fred
        |
        |hello Xhi  therekk9
        | 2:
        |Returning You To The BBS
        |
        |
        |Returning to Test BBS.
        |
        | 1 (38400) JOHN Q PUBLIC                                           14:30  14:30
        | 12/20/26  TO =   42    Level = 100    U =    5    D =   10        [End]=Keys
    )"));
    // Row 16 is the chat line: seven green cells for "hello X", nine white for "hi  there" with
    // the two spaces left round the dropped Esc, and three green for "kk9".
    EXPECT_EQ(attribute_rows(result, {{'G', 0x0A}, {'W', 0x0F}, {'.', 0x07}}, 16, 16), golden(R"(
        |GGGGGGGWWWWWWWWWGGG.............................................................
    )"));
}

TEST_F(HotKeyCall, ChatEndsOnTheSysopsEscOrCtrlXAndTheCallersCtrlX) {
    struct EndCase {
        const char* what;
        bool from_caller;
        uint16_t key;
        const char* byte;
    } cases[] = {
        {"sysop's Esc", false, bios_key::kEsc, nullptr},
        {"sysop's Ctrl-X", false, kKeyCtrlX, nullptr},
        {"caller's Ctrl-X", true, 0, "\x18"},
    };
    for (const EndCase& c : cases) {
        std::filesystem::remove(dir.path() + "/comment.txt");
        Script script;
        // Each run adds to the credit in the file, so without this reset the second case would not
        // start from 0 and could not end at 11.
        dir.write_file("ZELDOS.DAT", record_with_credit(0));
        script.wait_for_caller(" 1: ")
            .type("chatted")
            .key(bios_key::kF10)
            .wait_for_caller("Hi, This Is Fred");
        script.advance_seconds(61);  // not charged: given back when the chat ends
        if (c.from_caller)
            script.caller_sends(c.byte);
        else
            script.key(c.key);
        script.wait_for_caller(" 2: ").caller_sends("\r");
        DoorResult result = run(script);
        EXPECT_EQ(result.exit_code, 0) << c.what;
        EXPECT_EQ(result.steps_left, 0u) << c.what;
        const std::string greeting = "Hi, This Is Fred\r\n\x07\r\n";
        const size_t chat = result.caller_received.find(greeting);
        ASSERT_NE(chat, std::string::npos) << c.what;
        // Up to the end of the line the chat's Enter ended: colours only.
        std::string rest = result.caller_received.substr(chat + greeting.size());
        // Takes what follows the greeting up to the next line end. Colour changes are allowed
        // there, as the caller's Ctrl-X switches to white before the chat ends; any other byte
        // would be an echo of the ending key.
        rest = without_colours(rest.substr(0, rest.find("\r\n")));
        EXPECT_EQ(rest, "") << c.what;
        EXPECT_EQ(credit_of(dir.read_file("ZELDOS.DAT")), 11) << "10 for the comment, 1 for the chat";
    }
}

TEST_F(HotKeyCall, BytesFromTheCallerAreNeverHotKeys) {
    // The length of 10 is given because the string holds a zero byte, at which it would otherwise
    // end after six. The bytes 00h 44h are the pair DOS programs read for F10, and ; and ? are 3Bh
    // and 3Fh, the scan codes of F1 and F5: from a caller they are only letters, so "D;?" is
    // logged.
    DoorResult result = run(Script()
                                .wait_for_caller(" 1: ")
                                .caller_sends(std::string("\x1b[21~\xff\x00\x44;?", 10))
                                .caller_sends("text\r\r"));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(has(result.caller_received, "Hi, This Is"));
    EXPECT_FALSE(has(result.caller_received, "Has Exited To Dos"));
    EXPECT_FALSE(has(result.caller_received, "Returning You To The BBS"));
    EXPECT_TRUE(has(dir.read_file("comment.txt"), "\r\nD;?text\r\n"))
        << "F10's sequence is taken whole and means nothing; " << dir.read_file("comment.txt");
}

TEST_F(HotKeyCall, UpAndDownMoveTheTimeLeftByFiveMinutes) {
    // With ten minutes left, one Down leaves five and two leave none, which is the only case here
    // that expires.
    write_door_sys({{19, "10"}});  // ten minutes left
    struct TimeCase {
        std::vector<uint16_t> keys;
        bool expired;
        int16_t credit;  // the comment's 10 minutes and the sysop's
    } cases[] = {
        {{bios_key::kUp, bios_key::kUp}, false, 20},
        {{bios_key::kDown}, false, 5},
        {{bios_key::kUp, bios_key::kDown, bios_key::kDown}, false, 5},
        {{bios_key::kDown, bios_key::kDown}, true, 0},
    };
    for (const TimeCase& c : cases) {
        // A file left by an earlier case would make the expired one look as if its comment had
        // been saved.
        std::filesystem::remove(dir.path() + "/comment.txt");
        dir.write_file("ZELDOS.DAT", record_with_credit(0));
        Script script;
        script.wait_for_caller(" 1: ");
        for (uint16_t key : c.keys) script.key(key);
        // Typed by the sysop too, so that it comes after the time keys; a
        // caller's bytes would be served first.
        script.type("on time").wait_for_caller("on time").caller_sends("\r\r");
        DoorResult result = run(script);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(has(result.caller_received, "Your Time Has Expired!"), c.expired) << c.keys.size();
        EXPECT_EQ(dir.exists("comment.txt"), !c.expired);
        // Where the comment is saved, its 10 minutes and the sysop's change add up: 10 + 5 + 5 =
        // 20 for two Ups, and 10 + 5 - 5 - 5 = 5 for Up and two Downs. The expired caller's record
        // stays at 0.
        EXPECT_EQ(credit_of(dir.read_file("ZELDOS.DAT")), c.credit) << c.keys.size();
    }
}

}  // namespace
}  // namespace quillo_test
