// The comment log under several nodes: blocks never interleave, and lines
// typed before the door ends early still reach the file.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/commenting_nodes.h"
#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// Twelve doors share one directory, and so one comment.txt. The log is then walked block by block,
// and the blocks must cover it from first byte to last.
TEST(CommentLog, ConcurrentNodesAppendWholeBlocks) {
    constexpr int kNodes = 12;
    constexpr int kLines = 30;
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf(".", "Test BBS", "0", std::to_string(kLines)));
    std::vector<DoorProcess> doors = start_commenting_nodes(dir, kNodes, kLines, [](int node, int line) {
        return "node " + std::to_string(node) + " line " + std::to_string(line) +
               " ..................................................";
    });
    // Waits for each door to end before the log is read, so no append is still under way.
    for (DoorProcess& door : doors) EXPECT_EQ(finish_door(door).exit_code, 0);

    // Every block whole: header, name, then its own 30 lines in order.
    std::string log = dir.read_file("comment.txt");
    // The line group takes any node's lines, so a block with another node's line mixed in still
    // matches here and fails the comparison with expected below.
    std::regex block(
        "\r\n\\*{31}\r\n [0-9/]{8}  [0-9:]{8} \r\nCALLER ([A-Z])\r\n((?:node [0-9]+ line [0-9]+ \\.+\r\n)+)");
    std::set<int> seen;
    size_t consumed = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), block); it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        // The iterator skips text that does not match; a torn piece between blocks shows up only
        // as a match starting past consumed.
        ASSERT_EQ(static_cast<size_t>(match.position(0)), consumed) << "something between blocks";
        consumed += static_cast<size_t>(match.length(0));
        int node = match[1].str()[0] - 'A';
        seen.insert(node);
        std::string expected;
        for (int line = 1; line <= kLines; ++line)
            expected += "node " + std::to_string(node) + " line " + std::to_string(line) +
                        " ..................................................\r\n";
        EXPECT_EQ(match[2].str(), expected) << "block of node " << node;
    }
    // Catches leftover text after the last block, which no further match would reveal.
    EXPECT_EQ(consumed, log.size());
    EXPECT_EQ(seen.size(), static_cast<size_t>(kNodes));
}

TEST(CommentLog, LinesTypedBeforeTheDoorIsTimedOutAreKept) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys());
    DoorRun run;
    // Waiting for the next number shows the door has taken the line before. No empty line is
    // typed, so the comment is never ended by hand.
    run.script.wait_for(" 1:").type("first\r").wait_for(" 2:").type("second\r").wait_for(" 3:");
    DoorResult result = run_door(run);  // then nothing: four minutes later the door gives up
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.screen_contains("No Response In 4 Minutes!")) << result.screen_text();
    // Must match the whole file: one block with both lines and nothing for the unanswered third.
    std::regex block(
        "\r\n\\*{31}\r\n 12/22/26  14:3[0-9]:[0-5][0-9] \r\nJOHN Q PUBLIC\r\nfirst\r\nsecond\r\n");
    EXPECT_TRUE(std::regex_match(dir.read_file("comment.txt"), block)) << dir.read_file("comment.txt");
}

}  // namespace
}  // namespace quillo_test
