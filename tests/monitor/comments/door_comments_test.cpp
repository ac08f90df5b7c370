// quillo comments on the comment logs whole door calls write: what callers
// typed, letters of code page 437 included, read back block by block, also
// while several nodes are appending.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "support/commenting_nodes.h"
#include "support/comments_run.h"
#include "support/door_call_test.h"
#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

using monitor::comments::kExitRead;

class DoorComments : public DoorCallTest {
protected:
    DoorComments() { caller_on_com1 = true; }
    // One remote call by this caller, typing these lines and then an empty one.
    void comment_as(const std::string& caller, const std::vector<std::string>& lines) {
        write_door_sys({{10, caller}});
        Script script;
        int number = 1;
        for (const std::string& line : lines)
            script.wait_for_caller(std::string(" ") + std::to_string(number++) + ": ")
                .caller_sends(line + "\r");
        script.wait_for_caller(std::string(" ") + std::to_string(number) + ": ").caller_sends("\r");
        DoorResult result = run(script);
        EXPECT_EQ(result.exit_code, 0) << result.screen_text();
    }
};

TEST_F(DoorComments, ShowsWhatEachCallerTyped) {
    comment_as("JOHN Q PUBLIC", {"Greetings from afar", "Sch\x94n, caf\x82 \x9b 5"});
    comment_as("ANNA M\x81LLER", {"A fine door.", "   indented, \"quoted\" \\ back"});
    // A caller who stops typing: the door times out, the lines typed stay.
    write_door_sys({{10, "SLOW CALLER"}});
    EXPECT_EQ(
        run(Script().wait_for_caller(" 1: ").caller_sends("only this\r").wait_for_caller(" 2: ")).exit_code,
        0);

    CommentsRun text = run_comments_here({});
    EXPECT_EQ(text.exit_code, kExitRead) << text.err;
    EXPECT_EQ(text.err, "");
    std::regex shown(
        "12/22/26 14:3\\d:\\d\\d  JOHN Q PUBLIC\n"
        "  Greetings from afar\n"
        "  Schön, café ¢ 5\n"
        "\n"
        "12/22/26 14:3\\d:\\d\\d  ANNA MüLLER\n"
        "  A fine door\\.\n"
        "     indented, \"quoted\" \\\\ back\n"
        "\n"
        "12/22/26 14:3\\d:\\d\\d  SLOW CALLER\n"
        "  only this\n");
    EXPECT_TRUE(std::regex_match(text.out, shown)) << text.out;

    CommentsRun json = run_comments_here({"--json", "--caller", "anna"});
    EXPECT_EQ(json.exit_code, kExitRead) << json.err;
    std::regex object(
        "\\{\"date\":\"2026-12-22\",\"time\":\"14:3\\d:\\d\\d\",\"caller\":\"ANNA MüLLER\","
        "\"lines\":\\[\"A fine door\\.\",\"   indented, \\\\\"quoted\\\\\" \\\\\\\\ back\"\\]\\}\n");
    EXPECT_TRUE(std::regex_match(json.out, object)) << json.out;
}

// Nodes append while the sysop reads, again and again: every reading shows
// whole blocks only, and the last one every node's.
TEST(DoorCommentsWhileAppending, EveryReadingShowsWholeBlocks) {
    constexpr int kNodes = 8;
    constexpr int kLines = 20;
    ScratchDirectory dir;
    std::vector<DoorProcess> doors = start_commenting_nodes(dir, kNodes, kLines, [](int node, int line) {
        return "node " + std::to_string(node) + " line " + std::to_string(line) + " " + std::string(40, '.');
    });

    // One JSON object per block: the caller, then exactly the lines that
    // caller's node typed.
    std::regex block(
        "\\{\"date\":\"2026-12-22\",\"time\":\"[0-9:]{8}\",\"caller\":\"CALLER "
        "([A-H])\",\"lines\":\\[(.*)\\]\\}");
    bool log_made = false;  // before the first node logs, there is no file yet
    auto check = [&](const CommentsRun& reading) {
        if (reading.exit_code == monitor::comments::kExitMissing && !log_made) return size_t{0};
        log_made = true;
        EXPECT_EQ(reading.exit_code, kExitRead) << reading.err;
        EXPECT_EQ(reading.err, "");
        size_t blocks = 0;
        size_t at = 0;
        while (at < reading.out.size()) {
            size_t end = reading.out.find('\n', at);
            std::string line = reading.out.substr(at, end - at);
            at = end + 1;
            std::smatch match;
            if (!std::regex_match(line, match, block)) {
                ADD_FAILURE() << "not a whole block: " << line;
                continue;
            }
            int node = match[1].str()[0] - 'A';
            std::string lines;
            for (int n = 1; n <= kLines; ++n)
                lines += std::string(n > 1 ? "," : "") + "\"node " + std::to_string(node) + " line " +
                         std::to_string(n) + " " + std::string(40, '.') + "\"";
            EXPECT_EQ(match[2].str(), lines) << "node " << node;
            ++blocks;
        }
        return blocks;
    };
    // Readings until one shows every node's block (the doors run on a
    // simulated clock: a few seconds at most).
    auto start = std::chrono::steady_clock::now();
    while (check(run_comments_here({"--json"})) < static_cast<size_t>(kNodes) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    }
    for (DoorProcess& door : doors) EXPECT_EQ(finish_door(door).exit_code, 0);
    EXPECT_EQ(check(run_comments_here({"--json"})), static_cast<size_t>(kNodes));
}

}  // namespace
}  // namespace quillo_test
