// Earlier commenters: the name search and the quick return.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/previous_comment.h"
#include "support/door_run.h"
#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

TEST(FindName, CaseInsensitiveSubstringPosition) {
    struct FindCase {
        std::string haystack;
        std::string needle;
        uint16_t position;
    } cases[] = {
        {"abc", "b", 2},
        {"abc", "BC", 2},
        {"abc", "abcd", 0},
        {"", "x", 0},
        {"abc", "", 0},
        {"aaab", "aab", 2},  // a match starting inside a failed one
        {"Mr JOHN Q PUBLIC", "john q public", 4},
        {"x\x82y", "\x82", 2},  // a graphics byte matches only itself
        {"x\x82y", "\x90", 0},
        {"1 John2", "JOHN2", 3},
        {"Jx j jOHN", "john", 6},  // both cases of the first letter, several false starts
        {std::string(300, '-') + "Needle", "NEEDLE", 301},  // 255 characters and more just work
        {std::string(260, 'a'), std::string(255, 'a'), 1},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(find_name(c.haystack.c_str(), c.needle.c_str()), c.position) << c.needle;
}

class EarlierCommenter : public ::testing::Test {
protected:
    EarlierCommenter() {
        dir.write_file("QUILLO.CNF", quillo_cnf());
        dir.write_file("DOOR.SYS", door_sys());
    }
    DoorResult call() {
        DoorRun run;
        run.script.wait_for(" 1:").type("new comment\r\r");
        return run_door(run);
    }
    ScratchDirectory dir;
};

// A log of lines of dots with the caller's name starting at this offset.
std::string name_at(size_t offset) {
    std::string log;
    while (log.size() + 80 < offset) log += std::string(78, '.') + "\r\n";
    log += std::string(offset - log.size(), '.');
    return log + "JOHN Q PUBLIC\r\n";
}

TEST_F(EarlierCommenter, NameAnywhereInTheLogSendsTheCallerBack) {
    const std::string earlier_block = "\r\n*******************************\r\n 12/01/26  10:00:00 \r\n";
    const std::string cases[] = {
        earlier_block + "JOHN Q PUBLIC\r\nNice door.\r\n",           // a block of his own
        earlier_block + "john q public\r\nNice door.\r\n",           // any case
        earlier_block + "MARY SMITH\r\nAsk John Q Public too.\r\n",  // inside comment text
        earlier_block + "MARY SMITH\r\n" + std::string(120, '.') +
            "JOHN Q PUBLIC\r\n",  // far into a long line
        earlier_block + "MARY SMITH\r\n" + std::string(96, '.') +
            "JOHN Q PUBLIC\r\n",                          // across a 98-byte piece
        "Sysop's note: BIGJOHN Q PUBLICATIONS called\n",  // part of a longer word
        // The file is searched in 64 KB blocks: the name starting just
        // before a block's edge (so across it), at the edge, and after it.
        name_at(65536 - 5),
        name_at(65536),
        name_at(65537),
    };
    for (const std::string& log : cases) {
        dir.write_file("comment.txt", log);
        DoorResult result = call();
        EXPECT_EQ(result.exit_code, 157) << log.size();
        EXPECT_TRUE(result.screen_contains("Thank you for your previous comments on this door!"));
        EXPECT_TRUE(result.screen_contains("QUILLO v2.1"));
        EXPECT_FALSE(result.screen_contains("Returning to"));
        EXPECT_FALSE(result.screen_contains("Greetings"));
        EXPECT_EQ(dir.read_file("comment.txt"), log);
    }
}

TEST_F(EarlierCommenter, OthersMayComment) {
    struct AllowCase {
        std::string log;
        std::string name_line;
    } cases[] = {
        {"", "JOHN Q PUBLIC"},                                     // an empty log
        {"\r\nMARY SMITH\r\nJOHN Q\r\n", "JOHN Q PUBLIC"},         // only part of the name
        {"\r\nJOHN Q PUBLIC\r\n", ""},                             // an empty name never matches
        {"JOHN Q PUB\x1aLIC JOHN Q PUBLIC\r\n", "JOHN Q PUBLIC"},  // Ctrl-Z ends the text
    };
    for (const AllowCase& c : cases) {
        dir.write_file("comment.txt", c.log);
        dir.write_file("DOOR.SYS", door_sys({{10, c.name_line}}));
        DoorResult result = call();
        EXPECT_EQ(result.exit_code, 0) << c.log;
        EXPECT_EQ(dir.read_file("comment.txt").substr(0, c.log.size()), c.log);
        EXPECT_GT(dir.read_file("comment.txt").size(), c.log.size()) << "the new comment is appended";
    }
}

TEST_F(EarlierCommenter, UnreadableLogEndsWithTheBanner) {
    // comment.txt is a directory: there, but it cannot be read.
    std::filesystem::create_directory(dir.path() + "/comment.txt");
    DoorResult result = call();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.screen_contains("QUILLO v2.1"));
    EXPECT_TRUE(result.screen_contains("Returning to Test BBS."));
    EXPECT_FALSE(result.screen_contains("Greetings"));
}

}  // namespace
}  // namespace quillo_test
