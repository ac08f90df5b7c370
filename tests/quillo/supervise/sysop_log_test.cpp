// The sysop's log through whole door runs: the lines of each kind of call,
// with the machine's date and time and the node, and never the password.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// The log's lines, each without the date and time, which are checked apart.
std::vector<std::string> events(const std::string& log) {
    std::vector<std::string> lines;
    // The whole line must match. The minutes run from 30 to 59, so a run has to write its log
    // before 15:00 on the machine's clock.
    const std::regex stamp("^2026-12-22 14:[3-5][0-9]:[0-5][0-9] (.*)$");
    size_t start = 0;
    // Each round takes the text up to the next newline and starts again just after it. The loop
    // stops at the first stretch without a newline, with start at its beginning.
    for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = log.substr(start, end - start);
        std::smatch match;
        // A line without a proper stamp is kept and marked, so that it spoils the comparison with
        // the expected lines and is not quietly dropped.
        lines.push_back(std::regex_match(line, match, stamp) ? match[1].str() : "UNSTAMPED " + line);
    }
    // Text after the last newline is a line cut short. For "a\nb" the result is "UNSTAMPED a" and
    // "UNENDED b"; an empty log gives no lines at all.
    if (start != log.size()) lines.push_back("UNENDED " + log.substr(start));
    return lines;
}

TEST(SysopLog, OneLinePerEventOfEachKindOfCall) {
    struct Case {
        const char* name;
        std::map<int, std::string> door_sys_changes;
        bool caller_on_com1;
        std::function<void(Script&)> script;
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a normal call",
         {},
         false,
         [](Script& s) { s.wait_for(" 1:").type("Nice door.\r").wait_for(" 2:").type("Really.\r\r"); },
         {},
         {"node 1: arrival: JOHN Q PUBLIC, local call, DOOR.SYS", "node 1: 2 lines logged to comment.txt",
          "node 1: credit: 10 minutes, written to ZELDOS.DAT", "node 1: call ended: exit code 0"}},
        {"a hang-up",
         {{1, "COM1:"}, {5, "2400"}},
         true,
         [](Script& s) { s.wait_for_caller(" 1: ").caller_sends("half a li").hang_up(); },
         {},
         {"node 1: arrival: JOHN Q PUBLIC on COM1 at 38400, DOOR.SYS",
          "node 1: the caller hung up (carrier lost)", "node 1: call ended: exit code 157"}},
        // the lines ended before the hang-up are kept, and counted
        {"a hang-up after a line",
         {{1, "COM1:"}, {5, "2400"}},
         true,
         [](Script& s) {
             s.wait_for_caller(" 1: ").caller_sends("first line\r").wait_for_caller(" 2: ").hang_up();
         },
         {},
         {"node 1: arrival: JOHN Q PUBLIC on COM1 at 38400, DOOR.SYS",
          "node 1: the caller hung up (carrier lost)", "node 1: 1 line logged to comment.txt",
          "node 1: call ended: exit code 157"}},
        // the ordinary way out had begun: the hang-up is how the call ended
        {"a hang-up in the banner pause",
         {{1, "COM1:"}, {5, "2400"}},
         true,
         [](Script& s) {
             s.wait_for_caller(" 1: ")
                 .caller_sends("first line\r\r")
                 .wait_for_caller("All Rights Reserved")
                 .hang_up();
         },
         {},
         {"node 1: arrival: JOHN Q PUBLIC on COM1 at 38400, DOOR.SYS", "node 1: 1 line logged to comment.txt",
          "node 1: credit: 10 minutes, written to ZELDOS.DAT", "node 1: the caller hung up (carrier lost)",
          "node 1: call ended: exit code 157"}},
        {"the sysop's F8",
         {},
         false,
         [](Script& s) { s.wait_for(" 1:").key(bios_key::kF8); },
         {},
         {"node 1: arrival: JOHN Q PUBLIC, local call, DOOR.SYS",
          "node 1: sysop key F8: the caller was sent back to the BBS", "node 1: call ended: exit code 0"}},
        {"the inactivity limit",
         {},
         false,
         [](Script&) {},
         {},
         {"node 1: arrival: JOHN Q PUBLIC, local call, DOOR.SYS",
          "node 1: time limit: no response in 4 minutes", "node 1: call ended: exit code 0"}},
        {"a start-up failure in the drop-file folder the machine names",
         {},
         false,
         [](Script&) {},
         {{"QUILLODROP", "nowhere"}},
         {"node -: start-up failed: Could Not Read DOOR.SYS (no DOOR.SYS, DOOR32.SYS, CHAIN.TXT or "
          "DORINFOn.DEF in nowhere)"}},
        {"a start-up failure, the node from the machine",
         {{0, ""}},
         false,
         [](Script&) {},
         {{"QUILLONODE", "4"}},
         {"node 4: start-up failed: Could Not Read DOOR.SYS (no DOOR.SYS, DOOR32.SYS, CHAIN.TXT or "
          "DORINFOn.DEF in .)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        dir.write_file("QUILLO.CNF", quillo_cnf());
        dir.write_file("ZELDOS.DAT", std::string(141, '\0'));
        if (!c.door_sys_changes.count(0)) dir.write_file("DOOR.SYS", door_sys(c.door_sys_changes));
        DoorRun run;
        run.caller_on_com1 = c.caller_on_com1;
        c.script(run.script);
        run.environment = c.environment;
        run.environment.emplace_back("QUILLOLOG", dir.path() + "/sysop.log");
        DoorResult result = run_door(run);
        EXPECT_EQ(result.steps_left, 0u) << result.screen_text();
        std::string log = dir.read_file("sysop.log");
        EXPECT_EQ(events(log), c.expected) << log;
        // The last line, when there is one, says the code the process ended with.
        if (c.expected.back().find("call ended") != std::string::npos) {
            EXPECT_EQ(c.expected.back(), "node 1: call ended: exit code " + std::to_string(result.exit_code));
        }
        EXPECT_EQ(log.find("SECRET"), std::string::npos) << "never the password";
    }
}

TEST(SysopLog, AnEarlierCommenterAndANoteOnTheCredit) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys());
    DoorRun run;
    run.environment = {{"QUILLOLOG", dir.path() + "/sysop.log"}};
    run.script.wait_for(" 1:").type("First call.\r\r");
    run_door(run);  // no ZELDOS.DAT: no credit
    // The second run has the same folder and the same caller but no script: the caller is sent
    // back without typing anything.
    DoorRun again;
    again.environment = run.environment;
    // A hang-up ends with 157 as well, so only the log line tells the two apart.
    EXPECT_EQ(run_door(again).exit_code, 157);
    // Both calls are in one log, the second after the first, so a later run adds to the file and
    // does not start it afresh.
    EXPECT_EQ(
        events(dir.read_file("sysop.log")),
        (std::vector<std::string>{
            "node 1: arrival: JOHN Q PUBLIC, local call, DOOR.SYS", "node 1: 1 line logged to comment.txt",
            "node 1: No credit given: ZELDOS.DAT in . could not be read", "node 1: call ended: exit code 0",
            "node 1: arrival: JOHN Q PUBLIC, local call, DOOR.SYS",
            "node 1: JOHN Q PUBLIC has commented before: sent back", "node 1: call ended: exit code 157"}));
}

// A log the door cannot write: the sysop reads so on the local screen, and
// the call goes on as ever.
TEST(SysopLog, ALogThatCannotBeWrittenIsToldAndTheCallGoesOn) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys());
    dir.write_file("ZELDOS.DAT", std::string(141, '\0'));
    // A folder stands where the log should be, so opening it as a file to write fails whatever
    // rights the test runs with.
    std::filesystem::create_directory(dir.path() + "/sysop.log");
    DoorRun run;
    run.environment = {{"QUILLOLOG", dir.path() + "/sysop.log"}};
    // The snapshot comes before the first wait, so it holds the screen as it is before the door
    // has asked for a line.
    run.script.snapshot().wait_for(" 1:").type("Nice door.\r\r").wait_for("You have just earned 10 minutes");
    DoorResult result = run_door(run);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.steps_left, 0u) << result.screen_text();
    ASSERT_EQ(result.snapshots.size(), 1u);
    // Told as the door arrives, before the greeting.
    EXPECT_NE(result.snapshots[0].find("The sysop's log could not be written: " + dir.path()),
              std::string::npos)
        << result.snapshots[0];
    // The call's real work is done all the same: the comment is on file and, as the script waited
    // for it, the credit was announced.
    EXPECT_NE(dir.read_file("comment.txt").find("Nice door."), std::string::npos);
}

// Another program that keeps the log locked holds none of the door's lines
// up for more than a moment (the lock another program keeps on comment.txt
// is waited for, the log's is not): each line is asked for a quarter of a
// second, the sysop is told once, and the lines the log did not take wait in
// the door and are written ahead of the first line it takes, whole and in
// order.
TEST(SysopLog, ALockKeptOnTheLogHoldsNoLineUpForLong) {
    const std::vector<std::string> every_line = {
        "node 1: arrival: JOHN Q PUBLIC, local call, DOOR.SYS", "node 1: 1 line logged to comment.txt",
        "node 1: credit: 10 minutes, written to ZELDOS.DAT", "node 1: call ended: exit code 0"};
    struct Case {
        const char* name;
        bool locked;
        bool let_go;  // before the call ends
        std::vector<std::string> logged;
    } cases[] = {
        {"no lock", false, false, every_line},
        {"a lock kept through the call", true, false, {}},
        {"a lock let go before the call ends", true, true, every_line},
    };
    double free_seconds = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory dir;
        dir.write_file("QUILLO.CNF", quillo_cnf());
        dir.write_file("DOOR.SYS", door_sys());
        dir.write_file("ZELDOS.DAT", std::string(141, '\0'));
        dir.write_file("sysop.log", "");
        DoorRun run;
        run.environment = {{"QUILLOLOG", dir.path() + "/sysop.log"}};
        if (c.locked) run.script.lock_file("sysop.log");
        run.script.wait_for(" 1:").type("Nice door.\r\r").wait_for("You have just earned 10 minutes");
        if (c.let_go) run.script.unlock_file("sysop.log");
        const auto started = std::chrono::steady_clock::now();
        DoorResult result = run_door(run);
        const double real_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.steps_left, 0u) << result.screen_text();
        EXPECT_EQ(events(dir.read_file("sysop.log")), c.logged);
        EXPECT_EQ(result.ever_showed("The sysop's log could not be written: " + dir.path()), c.locked)
            << result.screens_seen;
        EXPECT_NE(dir.read_file("comment.txt").find("Nice door."), std::string::npos);
        if (!c.locked) free_seconds = result.elapsed_seconds;
        // Well under a second a line, on the machine's clock and in real time.
        const double moments = 0.3 * static_cast<double>(every_line.size());
        EXPECT_LT(result.elapsed_seconds - free_seconds, moments) << result.elapsed_seconds;
        EXPECT_LT(real_seconds, moments + 0.5);
    }
}

// Many nodes, one QUILLO.CNF and one log: every line whole, each node's own in
// the order they happened.
TEST(SysopLog, ManyNodesShareOneLog) {
    constexpr int kNodes = 10;
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf("unused"));
    std::vector<DoorProcess> doors;
    for (int node = 1; node <= kNodes; ++node) {
        std::string folder = "node" + std::to_string(node);
        // Node 1 gets CALLER B and node 10 CALLER K. With a name for each node, a line logged
        // under the wrong number shows up.
        std::string name = std::string("CALLER ") + static_cast<char>('A' + node);
        dir.write_file(folder + "/DOOR.SYS", door_sys({{4, std::to_string(node)}, {10, name}}));
        DoorRun run;
        run.environment = {{"QUILLOLOG", dir.path() + "/sysop.log"}, {"QUILLODROP", folder}};
        run.script.wait_for(" 1:").type("From " + folder + ".\r").wait_for(" 2:").type("\r");
        // The doors are all started before the first is waited for. Finishing each one in this
        // loop would run them one after another, and they would never meet at the log.
        doors.push_back(start_door(run));
    }
    for (DoorProcess& door : doors) EXPECT_EQ(finish_door(door).exit_code, 0);
    std::vector<std::string> lines = events(dir.read_file("sysop.log"));
    // Four lines from each of ten nodes make 40. A line lost or run into another changes the
    // count, and the loop below would then compare the wrong things.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kNodes * 4));
    for (int node = 1; node <= kNodes; ++node) {
        // The colon and blank belong to the prefix: without them "node 1" would also match the
        // lines of node 10.
        std::string prefix = "node " + std::to_string(node) + ": ";
        std::vector<std::string> own;
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) own.push_back(line.substr(prefix.size()));
        std::string folder = "node" + std::to_string(node);
        // Lines of different nodes may fall between each other in any order, so only the order
        // within one node is compared.
        EXPECT_EQ(own,
                  (std::vector<std::string>{std::string("arrival: CALLER ") + static_cast<char>('A' + node) +
                                                ", local call, DOOR.SYS",
                                            "1 line logged to comment.txt",
                                            "No credit given: ZELDOS.DAT in " + folder + " could not be read",
                                            "call ended: exit code 0"}));
    }
}

}  // namespace
}  // namespace quillo_test
