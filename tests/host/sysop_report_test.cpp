// The host's own lines in the sysop's log: appended under the lock the door's
// appends take, and never held up for long by a lock another program keeps.
#include "host/sysop_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

#include "pc/unique_fd.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

// The log's events, each without its date and time.
std::string events(const std::string& log) {
    static const std::regex stamp("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} ", std::regex::multiline);
    return std::regex_replace(log, stamp, "");
}

// A lock another program keeps on the log is asked for a moment, well under
// a second, and then the line is given up; the lines given up are written,
// in order, ahead of the first line the log takes once the lock is gone.
TEST(SysopReport, ALockKeptOnTheLogHoldsALineUpAMomentOnly) {
    ScratchDirectory dir;
    const std::string path = dir.path() + "/sysop.log";
    host::SysopReport report;
    report.hold_while_drawn(true);  // what is told on standard error stays here
    ASSERT_TRUE(report.use_log(path, 3));

    pc::UniqueFd other(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(other.get(), F_OFD_SETLK, &range), 0);
    for (const char* line : {"first", "second"}) {
        const auto asked = std::chrono::steady_clock::now();
        report.log(line);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        EXPECT_GE(waited, 0.2) << line << ": the holder gets a moment";
        EXPECT_LT(waited, 0.5) << line;
    }
    EXPECT_EQ(dir.read_file("sysop.log"), "");

    range.l_type = F_UNLCK;
    ASSERT_EQ(fcntl(other.get(), F_OFD_SETLK, &range), 0);
    report.log("third");
    EXPECT_EQ(events(dir.read_file("sysop.log")), "node 3: first\nnode 3: second\nnode 3: third\n");
}

}  // namespace
}  // namespace quillo_test
