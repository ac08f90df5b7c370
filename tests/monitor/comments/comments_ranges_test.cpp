// quillo comments reading a file in ranges on two threads: whatever the
// file holds and wherever the ranges fall, the output, the warnings between
// it and the exit code are those of a reading in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "monitor/comments/comments_command.h"
#include "support/comments_run.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// What the file holds besides the door's blocks.
struct Oddities {
    bool stray_text = false;  // lines of no block, and blocks broken in other ways
    bool unended = false;     // the last line without its line end
};

// Blocks of many sizes, some longer than a range, some shorter than a line
// of others, in the door's layout; with the oddities asked for.
std::string comment_file(unsigned seed, const Oddities& odd) {
    std::mt19937 random(seed);
    auto below = [&random](unsigned most) { return static_cast<unsigned>(random() % most); };
    auto text = [&](unsigned length) {
        std::string line;
        for (unsigned i = 0; i < length; ++i)
            line +=
                below(20) == 0 ? static_cast<char>(0x80 + below(128)) : static_cast<char>('a' + below(26));
        return line;
    };
    auto two = [](unsigned value) {
        return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
    };
    std::string file;
    for (int block = 0; block < 300; ++block) {
        std::string date = two(1 + below(12)) + "/" + two(1 + below(28)) + "/" + two(below(100));
        std::vector<std::string> lines;
        bool big = below(4) == 0;
        for (unsigned line = 0, count = 1 + below(big ? 8 : 2); line < count; ++line)
            lines.push_back(text(1 + below(big ? 300 : 12)));
        file += door_block(date, "12:" + two(below(60)) + ":00", below(3) == 0 ? "ANNA" : text(6), lines);
        if (!odd.stray_text) continue;
        switch (below(12)) {
            case 0: file += "Replied by mail.\r\n"; break;                     // after a block's end
            case 1: file += "\r\n\r\nA stray line\r\n"; break;                 // between blocks
            case 2: file += "\r\n*******************************\r\n"; break;  // asterisks alone
            case 3: file += door_block(date, "13:00:00", "NO LINES", {}); break;
            case 4:
                file += "\n*******************************\n " + date + "  14:00:00 \nLF ONLY\nA line\n";
                break;
            case 5:  // a header without its name, which the next block's blank line becomes
                file += "\r\n*******************************\r\n " + date + "  15:00:00 \r\n";
                break;
            default: break;
        }
    }
    if (odd.unended) file += door_block("01/04/27", "08:00:00", "LAST", {"cut"}).substr(0, 60);
    return file;
}

// Standard output and error into one file, as on a terminal, and the exit
// code after them.
std::string run_into_one(const std::vector<std::string>& args, const monitor::comments::ReadOptions& read) {
    std::FILE* both = std::tmpfile();
    monitor::comments::CommandSetting setting;
    setting.out_fd = setting.err_fd = fileno(both);
    setting.codeset = "UTF-8";
    setting.read = read;
    int exit_code = monitor::comments::run_command(args, setting);
    return caught(both) + "exit " + std::to_string(exit_code);
}

monitor::comments::ReadOptions in_ranges(size_t range_bytes, size_t piece_bytes) {
    monitor::comments::ReadOptions read;
    read.split_from = 1;
    read.range_bytes = range_bytes;
    read.piece_bytes = piece_bytes;
    return read;
}

TEST(CommentsInRanges, ShowWhatAReadingInOrderShows) {
    const std::vector<std::vector<std::string>> kArgs = {{},
                                                         {"--json"},
                                                         {"--since", "2010-01-01"},
                                                         {"--caller", "anna"},
                                                         {"--since", "2099-01-01"},
                                                         {"--charset", "ascii"}};
    const Oddities kFiles[] = {{false, false}, {true, false}, {true, true}, {false, true}};
    ScratchDirectory dir;
    unsigned seed = 1;
    for (const Oddities& odd : kFiles) {
        dir.write_file("comment.txt", comment_file(seed++, odd));
        for (const std::vector<std::string>& args : kArgs) {
            monitor::comments::ReadOptions in_order;
            in_order.split_from = 0;
            std::string wanted = run_into_one(args, in_order);
            // Ranges shorter than most blocks, about as long, and longer;
            // pieces that end inside lines; output held past its room.
            for (size_t range_bytes : {40, 300, 2000, 20000})
                for (size_t piece_bytes : {size_t{50}, size_t{65536}}) {
                    std::string what = (args.empty() ? "" : args[0]) + " stray " +
                                       std::to_string(odd.stray_text) + " unended " +
                                       std::to_string(odd.unended) + " range " + std::to_string(range_bytes) +
                                       " piece " + std::to_string(piece_bytes);
                    EXPECT_EQ(run_into_one(args, in_ranges(range_bytes, piece_bytes)), wanted) << what;
                }
        }
    }
}

// The warning that the lock was not had comes last, after every range.
TEST(CommentsInRanges, TellTheLockNotHadAfterTheLastRange) {
    ScratchDirectory dir;
    dir.write_file("comment.txt", comment_file(7, {true, true}));
    int fd = ::open("comment.txt", O_WRONLY);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 0x7FFFFFFF;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &range), 0);
    monitor::comments::ReadOptions in_order;
    in_order.split_from = 0;
    in_order.lock_wait_ms = 20;
    monitor::comments::ReadOptions split = in_ranges(300, 65536);
    split.lock_wait_ms = 20;
    std::string wanted = run_into_one({}, in_order);
    EXPECT_NE(wanted.find("read without the door's lock"), std::string::npos) << wanted;
    EXPECT_EQ(run_into_one({}, split), wanted);
    ::close(fd);
}

}  // namespace
}  // namespace quillo_test
