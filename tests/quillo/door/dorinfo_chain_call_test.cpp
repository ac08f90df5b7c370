// Whole calls whose drop file is DORINFO1.DEF or CHAIN.TXT, alone in the drop
// folder, as WWIV and Magicka write them: the caller greeted by first name,
// the time limit the file gives kept, the comment logged under the caller's
// name; bad files refused before the door runs; where the credit can go.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/door_call_test.h"
#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class DorinfoChainCall : public DoorCallTest {
protected:
    void only(const std::string& name, const std::string& text) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename() != "QUILLO.CNF") files.push_back(entry.path());
        for (const auto& file : files) std::filesystem::remove(file);
        dir.write_file(name, text);
    }
    DoorResult run_logged(const Script& script, DoorRun door = {}) {
        door.environment.emplace_back("QUILLOLOG", dir.path() + "/sysop.log");
        return run(script, door);
    }
    std::string log() const { return dir.exists("sysop.log") ? dir.read_file("sysop.log") : ""; }
};

struct CallCase {
    const char* what;
    const char* name;     // as the BBS names it
    std::string text;     // for a call of 60 minutes
    std::string short_;   // the same for a call of 2 minutes
    bool remote;          // the caller on COM1; else a local call, the sysop typing
    const char* caller;   // as comment.txt names the caller
    const char* arrival;  // the log's arrival line, after "arrival: "
};

TEST_F(DorinfoChainCall, TheCallerIsGreetedTimedAndLogged) {
    for (const CallCase& c : {
             CallCase{"WWIV's DORINFO1.DEF", "dorinfo1.def", wwiv_dorinfo_def(),
                      wwiv_dorinfo_def({{12, "2"}}), true, "JOHN PUBLIC",
                      "JOHN PUBLIC on COM1 at 38400, DORINFO1.DEF"},
             CallCase{"Magicka's DORINFO1.DEF", "dorinfo1.def", dorinfo_def(), dorinfo_def({{12, "2"}}), true,
                      "JOHN PUBLIC", "JOHN PUBLIC on COM1 at 38400, DORINFO1.DEF"},
             CallCase{"WWIV's DORINFO1.DEF, a local call", "dorinfo1.def",
                      wwiv_dorinfo_def({{4, "COM0"}, {5, "0 BAUD,N,8,1"}}),
                      wwiv_dorinfo_def({{4, "COM0"}, {5, "0 BAUD,N,8,1"}, {12, "2"}}), false, "JOHN PUBLIC",
                      "JOHN PUBLIC, local call, DORINFO1.DEF"},
             CallCase{"WWIV's CHAIN.TXT", "chain.txt", chain_txt(), chain_txt({{16, "     150.00"}}), true,
                      "JOHN Q PUBLIC", "JOHN Q PUBLIC on COM1 at 38400, CHAIN.TXT"},
             CallCase{"WWIV's CHAIN.TXT, a local call", "chain.txt", chain_txt({{15, "0"}, {20, "KB"}}),
                      chain_txt({{15, "0"}, {20, "KB"}, {16, "     150.00"}}), false, "JOHN Q PUBLIC",
                      "JOHN Q PUBLIC, local call, CHAIN.TXT"},
         }) {
        SCOPED_TRACE(c.what);
        caller_on_com1 = c.remote;
        // A comment, under the caller's name.
        only(c.name, c.text);
        Script script;
        if (c.remote)
            script.wait_for_caller("Greetings John,")
                .wait_for_caller(" 1: ")
                .caller_sends("From the BBS\r\r");
        else
            script.wait_for("Greetings John,").wait_for(" 1:").type("From the BBS\r\r");
        DoorResult result = run_logged(script);
        EXPECT_EQ(result.steps_left, 0u) << result.screen_text();
        EXPECT_EQ(result.exit_code, 0) << result.screen_text();
        std::string comments = dir.exists("comment.txt") ? dir.read_file("comment.txt") : "";
        EXPECT_TRUE(has(comments, std::string("\r\n") + c.caller + "\r\nFrom the BBS\r\n")) << comments;
        EXPECT_TRUE(has(log(), std::string("arrival: ") + c.arrival + "\n")) << log();
        // Two minutes left: the call ends two minutes in.
        only(c.name, c.short_);
        Script typing;
        if (c.remote)
            typing.wait_for_caller(" 1: ").caller_sends("typed").advance_seconds(100);
        else
            typing.wait_for(" 1:").type("typed").advance_seconds(100);
        DoorResult timed = run(typing);
        EXPECT_EQ(timed.exit_code, 0);
        EXPECT_TRUE(timed.screen_contains("Your Time Has Expired!")) << timed.screen_text();
        EXPECT_GE(timed.elapsed_seconds, 120);
        EXPECT_LT(timed.elapsed_seconds, 125);
    }
}

// A file that cannot be read as what it is named is refused before the door
// runs: the local screen and the log name the file, its folder and the line.
TEST_F(DorinfoChainCall, BadFilesAreRefused) {
    struct Case {
        const char* name;
        std::string text;
        const char* says;
    };
    for (const Case& c : {
             Case{"DORINFO1.DEF", dorinfo_def({{12, "sixty"}}),
                  "DORINFO1.DEF in .: line 12 \"sixty\" is not a number (the caller's minutes left)"},
             Case{"chain.txt", chain_txt({}, 10),
                  "chain.txt in . ends before the caller's time left (line 16)"},
             Case{"DORINFO2.DEF", dorinfo_def({}, 5), "DORINFO2.DEF in . ends before the caller's name"},
         }) {
        SCOPED_TRACE(c.says);
        only(c.name, c.text);
        DoorResult result = run_logged(Script());
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(result.screen_contains(c.says)) << result.screen_text();
        EXPECT_FALSE(result.screen_contains("Returning to"));
        EXPECT_TRUE(has(log(), std::string("start-up failed: ") + c.says + "\n")) << log();
        EXPECT_FALSE(dir.exists("comment.txt"));
    }
}

// Neither file has a place for the credit, and no BBS that writes them reads
// minutes back: the host record and MODUSER.DAT still take it, and the log
// says at the start when the credit has nowhere to go.
TEST_F(DorinfoChainCall, WhereTheCreditGoes) {
    struct Case {
        const char* what;
        const char* credit;  // QUILLOCREDIT
        bool zeldos;         // a ZELDOS.DAT in the drop folder
        const char* logged;
        bool earned;
    };
    for (const Case& c : {
             Case{"host record there", "host-record", true, "credit: 10 minutes, written to ZELDOS.DAT",
                  true},
             Case{"MODUSER.DAT", "moduser", false, "credit: 10 minutes, written to MODUSER.DAT", true},
             Case{"host record not there", "host-record", false,
                  "no credit target: chain.txt has no place for the credit, and ZELDOS.DAT in . could not be "
                  "read (--credit moduser, or QUILLO.CNF line 7 of 0)",
                  false},
             Case{"DOOR.SYS line 42", "door-sys", false,
                  "no credit target: chain.txt has no place for the credit, and --credit door-sys writes "
                  "DOOR.SYS, which was not read",
                  false},
         }) {
        SCOPED_TRACE(c.what);
        only("chain.txt", chain_txt({{15, "0"}, {20, "KB"}}));
        if (c.zeldos) dir.write_file("ZELDOS.DAT", std::string(141, '\0'));
        DoorRun door;
        door.environment.emplace_back("QUILLOCREDIT", c.credit);
        DoorResult result =
            run_logged(Script().wait_for(" 1:").type("Worth it\r\r").wait_for("Returning to"), door);
        EXPECT_EQ(result.exit_code, 0) << result.screen_text();
        EXPECT_TRUE(has(log(), c.logged)) << log();
        EXPECT_EQ(result.ever_showed("You have just earned 10 minutes online credit!"), c.earned);
        if (!c.earned) {
            EXPECT_TRUE(has(log(), "No credit given:")) << log();
        }
    }
}

}  // namespace
}  // namespace quillo_test
