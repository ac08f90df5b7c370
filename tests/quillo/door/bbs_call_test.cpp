// Calls as today's BBSes make them: an old drop file left beside the fresh
// one, a local drop file with the caller on a wired COM1, keys typed ahead
// across page boundaries, the Enter that picked the door from the menu, and
// the DOOR.SYS Magicka writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <string>

#include "support/door_call_test.h"
#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

constexpr time_t kStart = kDefaultStartNs / pc::kNanosPerSecond;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class BbsCall : public DoorCallTest {
protected:
    BbsCall() { caller_on_com1 = true; }
    // The whole door with the sysop's log in the scratch folder.
    DoorResult run_logged(const Script& script, DoorRun door = {}) {
        door.environment.emplace_back("QUILLOLOG", dir.path() + "/sysop.log");
        return run(script, door);
    }
    std::string log() const { return dir.exists("sysop.log") ? dir.read_file("sysop.log") : ""; }
    std::string comments() const { return dir.exists("comment.txt") ? dir.read_file("comment.txt") : ""; }
};

// Synchronet and ENiGMA½ leave drop files behind: the one written for this
// call is read, whichever it is, and the log says which and why.
TEST_F(BbsCall, AnOldDropFileBesideTheFreshOneIsNotRead) {
    struct Case {
        const char* name;
        const char* stale;  // the file left behind an hour ago
        std::string stale_text;
        const char* fresh;
        std::string fresh_text;
        const char* greeting;
        const char* logged;
    };
    for (const Case& c : {
             Case{"an old DOOR.SYS beside a fresh DOOR32.SYS", "DOOR.SYS", door_sys({{1, "COM1:"}}),
                  "door32.sys", door32_sys({{2, "-1"}}), "Greetings Jane,",
                  "drop file: read door32.sys (12/22/26 14:30:00)"},
             Case{"an old COM0 DOOR.SYS beside a fresh DOOR32.SYS", "door.sys", door_sys(), "DOOR32.SYS",
                  door32_sys({{2, "-1"}}), "Greetings Jane,",
                  "drop file: read DOOR32.SYS (12/22/26 14:30:00)"},
             Case{"an old DOOR32.SYS beside a fresh DOOR.SYS", "DOOR32.SYS", door32_sys(), "DOOR.SYS",
                  door_sys({{1, "COM1:"}}), "Greetings John,",
                  "drop file: read DOOR.SYS (12/22/26 14:30:00)"},
         }) {
        SCOPED_TRACE(c.name);
        for (const char* old :
             {"DOOR.SYS", "door.sys", "DOOR32.SYS", "door32.sys", "comment.txt", "sysop.log"})
            std::remove((dir.path() + "/" + old).c_str());
        dir.write_file(c.stale, c.stale_text);
        dir.write_file(c.fresh, c.fresh_text);
        dir.set_modified(c.stale, kStart - 3600);
        dir.set_modified(c.fresh, kStart);
        DoorResult result = run_logged(
            Script().wait_for_caller(c.greeting).wait_for_caller(" 1: ").caller_sends("Fresh caller\r\r"));
        EXPECT_EQ(result.exit_code, 0) << result.screen_text();
        EXPECT_TRUE(has(comments(), "Fresh caller")) << comments();
        EXPECT_TRUE(has(log(), c.logged)) << log();
        EXPECT_TRUE(has(log(), "newer than")) << log();
    }
}

// --drop-file reads the file it names, also when the other one is newer.
TEST_F(BbsCall, TheNamedDropFileIsReadWhateverItsAge) {
    dir.write_file("DOOR.SYS", door_sys({{1, "COM1:"}}));
    dir.write_file("door32.sys", door32_sys({{2, "-1"}}));
    dir.set_modified("door32.sys", kStart - 3600);
    DoorRun door;
    door.environment = {{"QUILLODROPFILE", "DOOR32.SYS"}};
    DoorResult result = run_logged(
        Script().wait_for_caller("Greetings Jane,").wait_for_caller(" 1: ").caller_sends("Named\r\r"), door);
    EXPECT_EQ(result.exit_code, 0) << result.screen_text();
    EXPECT_TRUE(has(comments(), "JANE ROE\r\nNamed\r\n")) << comments();
    EXPECT_FALSE(has(log(), "drop file:")) << log();
}

// A COM1 the options wired has the caller on it, whatever the drop file says.
TEST_F(BbsCall, AWiredCom1IsTheCallersWhenTheDropFileSaysLocal) {
    struct Case {
        const char* file;
        std::string text;
        const char* greeting;
        const char* logged;
    };
    for (const Case& c : {
             Case{"DOOR.SYS", door_sys({{1, "COM0:"}}), "Greetings John,",
                  "DOOR.SYS says a local call (line 1); COM1 is wired, so the caller is served there"},
             Case{"door32.sys", door32_sys({{1, "0"}, {2, "-1"}}), "Greetings Jane,",
                  "door32.sys gives type 0, as WWIV writes it for every call and Synchronet for its "
                  "standard-I/O doors: the caller is served on COM1, as wired"},
         }) {
        SCOPED_TRACE(c.file);
        for (const char* old : {"DOOR.SYS", "door32.sys", "comment.txt", "sysop.log"})
            std::remove((dir.path() + "/" + old).c_str());
        dir.write_file(c.file, c.text);
        DoorResult served = run_logged(
            Script().wait_for_caller(c.greeting).wait_for_caller(" 1: ").caller_sends("Served on COM1\r\r"));
        EXPECT_EQ(served.exit_code, 0) << served.screen_text();
        EXPECT_TRUE(has(comments(), "Served on COM1")) << comments();
        EXPECT_TRUE(has(log(), c.logged)) << log();
        EXPECT_FALSE(served.screen_contains("(Local)")) << served.screen_text();
        // A hang-up there is noticed, as on any caller's line.
        std::remove((dir.path() + "/comment.txt").c_str());
        DoorResult hung_up = run(Script().wait_for_caller(" 1: ").hang_up());
        EXPECT_EQ(hung_up.exit_code, 157);
    }
}

// DOOR32.SYS has no page length (0), and neither has a DOOR.SYS with 0 on
// line 21: every newline is a page boundary, and a key typed ahead stays
// there for the line it belongs to; so do keys typed during a greeting file,
// where the first answers the "Press [Any Key]" that follows the file.
TEST_F(BbsCall, KeysTypedAheadSurvivePageBoundaries) {
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        bool before_the_greeting;
        const char* typed;
        const char* logged;
        const char* greeting_file = nullptr;  // the display file "comment", if any
    };
    const char* kThreeLines = "Line one\rLine two\rLine three\r\r";
    const char* kLogged = "Line one\r\nLine two\r\nLine three\r\n";
    for (const Case& c : {
             Case{"DOOR32.SYS, at the prompt", "DOOR32.SYS", door32_sys({{2, "-1"}}), false, kThreeLines,
                  kLogged},
             Case{"DOOR.SYS of page length 0", "DOOR.SYS", door_sys({{1, "COM1:"}, {21, "0"}}), false,
                  kThreeLines, kLogged},
             Case{"DOOR32.SYS, during the greeting", "DOOR32.SYS", door32_sys({{2, "-1"}}), true,
                  "Early words\r\r", "\r\nEarly words\r\n"},
             Case{"DOOR.SYS, during a greeting file", "DOOR.SYS", door_sys({{1, "COM1:"}}), true,
                  "Early words\r\r", "\r\narly words\r\n",
                  "Welcome to the comment door.\r\nSay what you think.\r\n"},
         }) {
        SCOPED_TRACE(c.name);
        for (const char* old : {"DOOR.SYS", "DOOR32.SYS", "comment.txt", "comment"})
            std::remove((dir.path() + "/" + old).c_str());
        dir.write_file(c.file, c.text);
        if (c.greeting_file) dir.write_file("comment", c.greeting_file);
        Script script;
        if (c.before_the_greeting)
            script.caller_sends(c.typed);
        else
            script.wait_for_caller(" 1: ").caller_sends(c.typed);
        DoorResult result = run(script);
        EXPECT_EQ(result.exit_code, 0) << result.screen_text();
        EXPECT_TRUE(has(comments(), c.logged)) << comments();
    }
}

// The Enter after the menu's digit reaches the door as its first key: alone,
// before the first prompt or within half a second of the start, it is the
// menu's and is dropped; text typed ahead, and an Enter after that, count.
TEST_F(BbsCall, TheMenusEnterDoesNotEndTheComment) {
    struct Case {
        const char* name;
        std::string first;   // sent first
        bool at_the_prompt;  // once " 1: " is drawn, else at once
        double seconds;      // then this long later
        const char* then;    // sent next
        const char* logged;  // in comment.txt (nullptr: nothing)
        bool dropped;        // the log tells of a dropped Enter
        // another node holds comment.txt for the first second: the first
        // prompt comes late, after the half second
        bool held_at_start = false;
    };
    for (const Case& c : {
             Case{"CR before the prompt", "\r", false, 1, "My comment\r\r", "\r\nMy comment\r\n", true},
             Case{"CR LF before the prompt", "\r\n", false, 1, "My comment\r\r", "\r\nMy comment\r\n", true},
             Case{"CR NUL before the prompt", std::string("\r\0", 2), false, 1, "My comment\r\r",
                  "\r\nMy comment\r\n", true},
             Case{"LF before the prompt", "\n", false, 1, "My comment\r\r", "\r\nMy comment\r\n", true},
             Case{"CR at the prompt, at once", "\rMy comment\r\r", true, 0, "", "\r\nMy comment\r\n", true},
             Case{"CR at the prompt, later", "", true, 0.7, "\r", nullptr, false},
             Case{"two Enters: the second is the caller's", "\r\r", false, 1, "", nullptr, true},
             Case{"text typed ahead, then Enter", "Hello\r", false, 1, "\r", "\r\nHello\r\n", false},
             Case{"CR before a prompt that comes late", "\r", false, 1, "My comment\r\r",
                  "\r\nMy comment\r\n", true, true},
         }) {
        SCOPED_TRACE(c.name);
        for (const char* old : {"comment.txt", "sysop.log"}) std::remove((dir.path() + "/" + old).c_str());
        dir.write_file("DOOR32.SYS", door32_sys({{2, "-1"}}));
        Script script;
        if (c.held_at_start) {
            dir.write_file(
                "comment.txt",
                "\r\n*******************************\r\n 12/21/26  09:15:02 \r\nMARY ROE\r\nHi\r\n");
            script.lock_file("comment.txt");
        }
        if (c.at_the_prompt) script.wait_for_caller(" 1: ");
        if (!c.first.empty()) script.caller_sends(c.first);
        script.advance_seconds(c.seconds);
        if (c.held_at_start) script.unlock_file("comment.txt");
        script.caller_sends(c.then);
        DoorResult result = run_logged(script);
        EXPECT_EQ(result.exit_code, 0) << result.screen_text();
        if (c.logged)
            EXPECT_TRUE(has(comments(), c.logged)) << comments();
        else
            EXPECT_FALSE(dir.exists("comment.txt")) << comments();
        EXPECT_EQ(has(log(), "no comment entered"), c.logged == nullptr) << log();
        EXPECT_EQ(has(log(),
                      "an Enter alone came first, the one that picked the door from the BBS's menu: dropped"),
                  c.dropped)
            << log();
    }
}

// Magicka's DOOR.SYS leaves lines 24, 25, 27, 33 and 34 empty and writes
// four-digit years: its caller is thanked by the sysop's name, and the sysop
// sees the caller's own numbers and the day of the last call.
TEST_F(BbsCall, MagickasCallerSeesTheSysopAndTheirOwnNumbers) {
    dir.write_file("door.sys", magicka_door_sys());
    DoorResult result = run(Script().wait_for_caller(" 1: ").snapshot().caller_sends("From Magicka\r\r"));
    EXPECT_EQ(result.exit_code, 0) << result.screen_text();
    EXPECT_TRUE(has(result.caller_received, "Thank you, sysop <<SysOp>>")) << result.caller_received;
    ASSERT_EQ(result.snapshots.size(), 1u);
    EXPECT_TRUE(has(result.snapshots[0], " 01-01-71  TO =    3    Level =  10    U =    0    D =    0"))
        << result.snapshots[0];
    EXPECT_TRUE(has(comments(), "Jo Caller\r\nFrom Magicka\r\n")) << comments();
}

// The sysop's name the machine gives stands where the drop file has none
// (DOOR32.SYS never has one, Synchronet's 31-line DOOR.SYS neither), and in
// place of the drop file's only where the sysop asks (WWIV gives its default,
// "The New Sysop").
TEST_F(BbsCall, TheSysopsNameWhereTheDropFileHasNone) {
    struct Case {
        const char* what;
        const char* file;
        std::string text;
        const char* name;  // QUILLOSYSOP
        bool always;       // QUILLOSYSOPALWAYS
        const char* signed_as;
    };
    for (const Case& c : {
             Case{"DOOR32.SYS alone", "door32.sys", door32_sys({{2, "-1"}}), "", false,
                  "Thank you,  <<SysOp>>"},
             Case{"DOOR32.SYS and a name", "door32.sys", door32_sys({{2, "-1"}}), "Jane Doe", false,
                  "Thank you, Jane Doe <<SysOp>>"},
             Case{"a 31-line DOOR.SYS and a name", "DOOR.SYS", door_sys({}, 31), "Jane Doe", false,
                  "Thank you, Jane Doe <<SysOp>>"},
             Case{"DOOR.SYS gives its own", "DOOR.SYS", door_sys(), "Jane Doe", false,
                  "Thank you, Fred <<SysOp>>"},
             Case{"WWIV's default", "dorinfo1.def", wwiv_dorinfo_def(), "Jane Doe", false,
                  "Thank you, The <<SysOp>>"},
             Case{"WWIV's default, the name always", "dorinfo1.def", wwiv_dorinfo_def(), "Jane Doe", true,
                  "Thank you, Jane Doe <<SysOp>>"},
         }) {
        SCOPED_TRACE(c.what);
        for (const char* old : {"DOOR.SYS", "door32.sys", "dorinfo1.def", "comment.txt"})
            std::remove((dir.path() + "/" + old).c_str());
        dir.write_file(c.file, c.text);
        DoorRun door;
        door.environment = {{"QUILLOSYSOP", c.name}, {"QUILLOSYSOPALWAYS", c.always ? "1" : ""}};
        DoorResult result = run(Script().wait_for_caller(" 1: ").caller_sends("\r"), door);
        EXPECT_EQ(result.exit_code, 0) << result.screen_text();
        EXPECT_TRUE(has(result.caller_received, c.signed_as)) << result.caller_received;
    }
}

// A drop file the door may not read is named with the reason.
TEST_F(BbsCall, ADropFileThatMayNotBeReadIsNamed) {
    dir.write_file("door32.sys", door32_sys());
    chmod((dir.path() + "/door32.sys").c_str(), 0);
    DoorRun door;
    door.honour_file_modes = true;
    DoorResult result = run(Script(), door);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.screen_contains("Could Not Read door32.sys in .: it may not be read (access denied)"))
        << result.screen_text();
}

}  // namespace
}  // namespace quillo_test
