// quillo comments as a command: its two forms of output, the filters, the
// exit codes, and reading while nodes append under the door's lock.
#include "monitor/comments/comments_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/comments_run.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

using monitor::comments::kExitMissing;
using monitor::comments::kExitRead;
using monitor::comments::kExitUnreadable;
using monitor::comments::kExitUsage;
using monitor::comments::kExitWarnings;

const std::string kFirst = door_block("12/22/26", "14:30:05", "JOHN Q PUBLIC", {"A fine door.", "Thanks!"});
// The log goes 2026, 1993, 2027, so a --since filter has to pass over a block in the middle and
// still show the one after it. The quotes and the backslash stay as they are in text output but
// need escapes in JSON.
const std::string kOthers = door_block("01/02/93", "10:00:00", "ANNA M\x81LLER", {"Sch\x94n \"so\" \\ gut"}) +
                            door_block("01/03/27", "09:15:00", "john smith", {"Me too."});
const std::string kLog = kFirst + kOthers;

// The callers of the blocks shown, in order.
std::vector<std::string> callers_shown(const std::string& out) {
    std::vector<std::string> callers;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        // In "12/22/26 14:30:05  JOHN" the date fills columns 0 to 7, the time 9 to 16 and blanks
        // 17 and 18, so the name starts at 19. A block with an empty name makes a line of just 19
        // bytes and is not listed. Comment lines are indented by two, so one would be taken for a
        // header only if its text began with a slash and had a blank at column 17.
        if (line.size() > 19 && line[2] == '/' && line[17] == ' ') callers.push_back(line.substr(19));
        // Each line, the last included, must end with a line feed for this step to move on.
        at = end + 1;
    }
    return callers;
}

TEST(CommentsCommand, ShowsEachBlockInTheTerminalsCharacterSet) {
    ScratchDirectory dir;
    dir.write_file("comment.txt", kLog);
    // With no codeset given the run is expected to print UTF-8; the third argument of the runs
    // below names another one.
    CommentsRun run = run_comments_here({});
    EXPECT_EQ(run.exit_code, kExitRead);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "12/22/26 14:30:05  JOHN Q PUBLIC\n"
              "  A fine door.\n"
              "  Thanks!\n"
              "\n"
              "01/02/93 10:00:00  ANNA MüLLER\n"
              "  Schön \"so\" \\ gut\n"
              "\n"
              "01/03/27 09:15:00  john smith\n"
              "  Me too.\n");

    CommentsRun ascii = run_comments_here({}, {}, "ANSI_X3.4-1968");
    EXPECT_NE(ascii.out.find("ANNA MuLLER\n  Schon \"so\""), std::string::npos) << ascii.out;
    // The option wins over the terminal's codeset: the bytes 0x81 and 0x94 come out as they lie in
    // the file, though the codeset is UTF-8.
    CommentsRun bytes = run_comments_here({"--charset", "cp437"}, {}, "UTF-8");
    EXPECT_NE(bytes.out.find("ANNA M\x81LLER\n  Sch\x94n"), std::string::npos) << bytes.out;
}

TEST(CommentsCommand, JsonHasOneObjectPerBlock) {
    ScratchDirectory dir;
    dir.write_file("comment.txt", kLog);
    CommentsRun run = run_comments_here({"--json"}, {}, "ANSI_X3.4-1968");  // JSON is UTF-8 on any terminal
    EXPECT_EQ(run.exit_code, kExitRead);
    EXPECT_EQ(run.out,
              "{\"date\":\"2026-12-22\",\"time\":\"14:30:05\",\"caller\":\"JOHN Q PUBLIC\","
              "\"lines\":[\"A fine door.\",\"Thanks!\"]}\n"
              "{\"date\":\"1993-01-02\",\"time\":\"10:00:00\",\"caller\":\"ANNA MüLLER\","
              "\"lines\":[\"Schön \\\"so\\\" \\\\ gut\"]}\n"
              "{\"date\":\"2027-01-03\",\"time\":\"09:15:00\",\"caller\":\"john smith\",\"lines\":[\"Me "
              "too.\"]}\n");
}

// Blocks whose lines run past the output's slices and flushes, with a line
// end at every place around a slice's edge: each line shown whole, its CR LF
// one line end however they fall.
TEST(CommentsCommand, LongBlocksShowEveryLineWhole) {
    ScratchDirectory dir;
    std::string log, text, json;
    // Thirteen blocks, whose first line grows by a byte each time, so its end moves across offset
    // 4096. With first at 4095, the byte 0x82 is at offset 4095 of the block's lines and its CR LF
    // at 4096 and 4097.
    for (size_t first = 4088; first <= 4100; ++first) {
        std::vector<std::string> lines{std::string(first, 'a').append("\x82")};
        for (size_t line = 0; line < 300; ++line)
            lines.push_back(std::string("line ").append(std::to_string(line)).append(line % 70, 'b'));
        log += door_block("12/22/26", "14:30:05", "CALLER " + std::to_string(first), lines);
        // The blank line stands between blocks, not before the first.
        text.append(text.empty() ? "" : "\n")
            .append("12/22/26 14:30:05  CALLER ")
            .append(std::to_string(first));
        text += '\n';
        json.append("{\"date\":\"2026-12-22\",\"time\":\"14:30:05\",\"caller\":\"CALLER ")
            .append(std::to_string(first))
            .append("\",\"lines\":[");
        for (size_t at = 0; at < lines.size(); ++at) {
            // Only the first line differs from what the file holds: its one byte 0x82 becomes the
            // two bytes of é in UTF-8. The others are plain ASCII with nothing to escape, so the
            // same string serves for text and JSON.
            std::string shown = at == 0 ? std::string(first, 'a').append("\xc3\xa9") : lines[at];
            text.append("  ").append(shown).append("\n");
            json.append(at == 0 ? "\"" : ",\"").append(shown).append("\"");
        }
        json += "]}\n";
    }
    dir.write_file("comment.txt", log);
    CommentsRun shown = run_comments_here({});
    EXPECT_EQ(shown.exit_code, kExitRead);
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not both long outputs.
    EXPECT_TRUE(shown.out == text) << shown.out.size() << " bytes, not " << text.size();
    CommentsRun as_json = run_comments_here({"--json"});
    EXPECT_TRUE(as_json.out == json) << as_json.out.size() << " bytes, not " << json.size();
}

TEST(CommentsCommand, FiltersByDateAndCaller) {
    ScratchDirectory dir;
    dir.write_file("comment.txt", kLog);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> callers;
    } cases[] = {
        {{}, {"JOHN Q PUBLIC", "ANNA MüLLER", "john smith"}},
        {{"--since", "2026-12-22"}, {"JOHN Q PUBLIC", "john smith"}},  // the day itself counts
        {{"--since=2026-12-23"}, {"john smith"}},
        {{"--since", "12/23/26"}, {"john smith"}},
        {{"--since", "01/01/1990"}, {"JOHN Q PUBLIC", "ANNA MüLLER", "john smith"}},
        {{"--since", "2028-01-01"}, {}},
        // the log's two-digit years: 79 is 2079, 80 is 1980
        {{"--since", "12/31/79"}, {}},
        {{"--since", "01/01/80"}, {"JOHN Q PUBLIC", "ANNA MüLLER", "john smith"}},
        {{"--caller", "john"}, {"JOHN Q PUBLIC", "john smith"}},  // A to Z in either case
        {{"--caller=q pub"}, {"JOHN Q PUBLIC"}},
        {{"--caller", "anna müller"}, {"ANNA MüLLER"}},
        {{"--caller", "ANNA MÜLLER"}, {}},  // as for the door, ü and Ü are two letters
        {{"--since", "2026-01-01", "--caller", "JOHN"}, {"JOHN Q PUBLIC", "john smith"}},
        {{"--since", "2027-01-01", "--caller", "PUBLIC"}, {}},
    };
    for (const Case& c : cases) {
        CommentsRun run = run_comments_here(c.args);
        std::string args;
        for (const std::string& arg : c.args) args += arg + " ";
        // A filter that leaves no block is still a complete reading, so the rows with an empty
        // list expect the same exit code as the rest.
        EXPECT_EQ(run.exit_code, kExitRead) << args << run.err;
        EXPECT_EQ(callers_shown(run.out), c.callers) << args;
    }
}

TEST(CommentsCommand, TextThatIsNoBlockIsToldAndTheReadingGoesOn) {
    ScratchDirectory dir;
    dir.write_file("comment.txt", kFirst + "\r\nReplied by mail.\r\n" + kOthers +
                                      "\r\n*******************************\r\n 01/04/27  08:00:00 \r\nHALF");
    CommentsRun run = run_comments_here({});
    EXPECT_EQ(run.exit_code, kExitWarnings);
    EXPECT_EQ(callers_shown(run.out),
              (std::vector<std::string>{"JOHN Q PUBLIC", "ANNA MüLLER", "john smith"}));
    EXPECT_EQ(run.err,
              "quillo comments: comment.txt:8: text that is not a comment block\n"
              "quillo comments: comment.txt:20-22: a block cut short: the file ends inside its header\n");
}

TEST(CommentsCommand, ExitCodesAndMessages) {
    ScratchDirectory dir;
    dir.write_file("comment.txt", kLog);
    // Writing a file inside it is what makes "folder" a directory.
    dir.write_file("folder/x", "");
    ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);  // no writer: an open would wait for good
    // Every text contains the empty string, so the --help row checks only the exit code here; its
    // output is checked after the loop.
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        const char* says;
    } cases[] = {
        {{"--help"}, kExitRead, ""},
        {{"nothere.txt"}, kExitMissing, "nothere.txt: no such file"},
        {{"folder"}, kExitUnreadable, "folder: cannot be read: is a directory"},
        {{"fifo"}, kExitUnreadable, "fifo: cannot be read: a named pipe, not a regular file"},
        {{"/dev/zero"}, kExitUnreadable, "/dev/zero: cannot be read: a character device, not a regular file"},
        {{"--since", "2026-02-30"}, kExitUsage, "--since '2026-02-30' is not a date"},
        {{"--since", "yesterday"}, kExitUsage, "--since 'yesterday' is not a date"},
        {{"--since"}, kExitUsage, "--since needs a date"},
        {{"--caller", ""}, kExitUsage, "--caller needs a name"},
        {{"--caller", "日本"}, kExitUsage, "holds a character code page 437 has not"},
        {{"--charset", "latin1"}, kExitUsage, "--charset 'latin1' is not one of"},
        {{"--frobnicate"}, kExitUsage, "unknown option '--frobnicate'"},
        {{"comment.txt", "other.txt"}, kExitUsage, "one file at a time"},
        {{"--", "--json"}, kExitMissing, "--json: no such file"},
    };
    for (const Case& c : cases) {
        CommentsRun run = run_comments_here(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args.front();
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args.front() << ": " << run.err;
        // A run that fails must leave stdout empty. The --help row is the one with kExitRead, and
        // it prints its usage there.
        if (c.exit_code != kExitRead) {
            EXPECT_EQ(run.out, "") << c.args.front();
        }
    }
    CommentsRun help = run_comments_here({"--help"});
    EXPECT_EQ(help.out.rfind("usage: quillo comments", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit codes"), std::string::npos);
}

// Another node's append, whole, as the door's C runtime makes it: under an
// exclusive lock on the door's range of the file, in one write.
void append_as_a_node(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    // The braces zero l_start, so the range begins at the file's first byte, and l_pid, which must
    // be 0 for the F_OFD commands.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 0x7FFFFFFF;
    // An open file description lock conflicts with one taken through another open of the file even
    // within one process. The reading runs in this process, where ordinary fcntl record locks
    // would not hold each other off.
    ASSERT_EQ(fcntl(fd, F_OFD_SETLKW, &range), 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    range.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &range);
    ::close(fd);
}

TEST(CommentsCommand, BlocksAppendedWhileReadingWaitForTheNextReading) {
    ScratchDirectory dir;
    dir.write_file("comment.txt", kLog);
    const std::string later = door_block("01/05/27", "12:00:00", "LATE CALLER", {"Here now."});
    monitor::comments::ReadOptions read;
    // The second piece ends at byte 32, still in the first block's asterisks, so nearly all of the
    // log is unread when the file grows.
    read.piece_bytes = 16;
    int pieces = 0;
    read.after_piece = [&] {
        // Appends once only; without this each later piece would add another block.
        if (++pieces != 2) return;
        // This waits for the lock, so the reading must not hold a conflicting one while it calls
        // back.
        append_as_a_node("comment.txt", later);
        // And half of one from a program that takes no lock.
        int fd = ::open("comment.txt", O_WRONLY | O_APPEND);
        ASSERT_EQ(::write(fd, "\r\n*****", 7), 7);
        ::close(fd);
    };
    CommentsRun first = run_comments_here({}, read);
    EXPECT_EQ(first.exit_code, kExitRead) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(callers_shown(first.out),
              (std::vector<std::string>{"JOHN Q PUBLIC", "ANNA MüLLER", "john smith"}));

    CommentsRun second = run_comments_here({});
    EXPECT_EQ(callers_shown(second.out),
              (std::vector<std::string>{"JOHN Q PUBLIC", "ANNA MüLLER", "john smith", "LATE CALLER"}));
    EXPECT_NE(second.err.find(":23: text that is not a comment block"), std::string::npos) << second.err;
}

// A node halfway through its append holds the lock: the reading waits for
// the whole block instead of showing half of it.
TEST(CommentsCommand, WaitsForANodesAppendToBeWhole) {
    ScratchDirectory dir;
    dir.write_file("comment.txt", kLog);
    const std::string block = door_block("01/05/27", "12:00:00", "LATE CALLER", {"One.", "Two."});
    int fd = ::open("comment.txt", O_WRONLY | O_APPEND);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 0x7FFFFFFF;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &range), 0);
    // The header before the name is 57 bytes long, so 60 bytes end after "LAT".
    ASSERT_EQ(::write(fd, block.data(), 60), 60);  // into the name line
    // The rest is written before the lock is let go; the other order would let the reading in on
    // half a block. fd and range are shared by reference, so the main thread leaves both alone
    // until the join.
    std::thread node([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(::write(fd, block.data() + 60, block.size() - 60), static_cast<ssize_t>(block.size() - 60));
        range.l_type = F_UNLCK;
        fcntl(fd, F_OFD_SETLK, &range);
    });
    auto start = std::chrono::steady_clock::now();
    CommentsRun run = run_comments_here({});
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    node.join();
    ::close(fd);
    EXPECT_EQ(run.exit_code, kExitRead) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("01/05/27 12:00:00  LATE CALLER\n  One.\n  Two.\n"), std::string::npos) << run.out;
    // The node sleeps 300 ms, but its sleep may begin before the clock is read, hence the 50 ms of
    // slack.
    EXPECT_GE(waited, 0.25);
}

// A program that keeps the lock past the wait: the file is read without it,
// up to its last whole line, and the sysop is told.
TEST(CommentsCommand, ALockKeptTooLongIsToldAndTheFileReadToItsLastWholeLine) {
    ScratchDirectory dir;
    dir.write_file("comment.txt",
                   kLog + "\r\n*******************************\r\n 01/05/27  12:00:00 \r\nLATE");
    // Nothing is written through this descriptor, but a write lock needs one open for writing. The
    // lock lasts until the close after the run, so the reading can only finish by giving up its
    // wait.
    int fd = ::open("comment.txt", O_WRONLY);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 0x7FFFFFFF;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &range), 0);
    monitor::comments::ReadOptions read;
    read.lock_wait_ms = 100;
    CommentsRun run = run_comments_here({}, read);
    ::close(fd);
    EXPECT_EQ(run.exit_code, kExitWarnings);
    EXPECT_EQ(callers_shown(run.out),
              (std::vector<std::string>{"JOHN Q PUBLIC", "ANNA MüLLER", "john smith"}));
    // The name line had no end yet, so the reading stopped before it.
    EXPECT_NE(run.err.find("comment.txt:18-19: a block cut short"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("comment.txt: read without the door's lock (another program has kept it locked"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace quillo_test

namespace quillo_test {
namespace {

// A caller who left no name, the name's line read in a piece of its own:
// the block shows with an empty name, however the file is cut.
TEST(CommentsCommand, ABlockWithoutACallersNameShowsInPiecesOfAnySize) {
    ScratchDirectory dir;
    dir.write_file("comment.txt", door_block("12/22/26", "14:30:05", "", {"A line."}));
    // The file is 68 bytes: 57 before the name, 2 for its empty line and 9 for the comment. Pieces
    // of 57 start the second piece at the name's line, pieces of 58 part its CR from its LF, and
    // pieces of 68 or more take the file whole.
    for (size_t piece = 1; piece <= 70; ++piece) {
        monitor::comments::ReadOptions read;
        read.piece_bytes = piece;
        CommentsRun run = run_comments_here({}, read);
        EXPECT_EQ(run.exit_code, kExitRead) << "pieces of " << piece;
        // The two blanks that come before a name stay when there is none.
        EXPECT_EQ(run.out, "12/22/26 14:30:05  \n  A line.\n") << "pieces of " << piece;
    }
}

}  // namespace
}  // namespace quillo_test
