// The built quillo without a terminal: what it says on standard error when it
// cannot start, and its clock running fast for trying the time limits.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/drop_files.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

struct QuilloRun {
    int exit_code = -1;
    std::string errors;
    double seconds = 0;
};

// Runs quillo headless in dir with stdin from /dev/null; stderr collected.
QuilloRun run_quillo(const std::string& dir, const std::string& options) {
    auto start = std::chrono::steady_clock::now();
    std::string command = "cd '" + dir + "' && timeout 60 " + QUILLO_BINARY + " --headless " + options +
                          " < /dev/null 2>&1 > stdout.txt";
    QuilloRun run;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.errors.append(chunk, n);
        int status = pclose(pipe);
        if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

TEST(HeadlessRun, StartUpFailureIsExplainedOnStandardError) {
    ScratchDirectory dir;
    dir.write_file("COM1.CNF", quillo_cnf("com1"));
    dir.write_file("com1/DOOR.SYS", door_sys({{1, "COM1:"}}));
    struct FailureCase {
        bool with_config;
        const char* options;
        const char* says;
    } cases[] = {
        {false, "QUILLO.CNF", "Could Not Read QUILLO.CNF"},
        {true, "QUILLO.CNF", "Could Not Read DOOR.SYS"},
        {true, "COM1.CNF", "Cannot Open Communications Port!"},  // DOOR.SYS names COM1:, nothing wired to it
        {true, "--frobnicate QUILLO.CNF", "unknown option '--frobnicate'"},
        {true, "--com1", "--com1 needs a wiring"},
        {true, "--com1 serial:/nonexistent/tty QUILLO.CNF", "/nonexistent/tty"},
    };
    for (const FailureCase& c : cases) {
        if (c.with_config) dir.write_file("QUILLO.CNF", quillo_cnf());
        QuilloRun run = run_quillo(dir.path(), c.options);
        EXPECT_EQ(run.exit_code, 1) << c.options;
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << c.options << ": " << run.errors;
        EXPECT_EQ(dir.read_file("stdout.txt"), "") << "nothing on standard output";
    }
}

TEST(HeadlessRun, FastClockTriesTheInactivityLimitInSeconds) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys());
    // Four minutes of nobody typing, at 120 times real time.
    QuilloRun run = run_quillo(dir.path(), "--clock-rate 120 QUILLO.CNF");
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_GT(run.seconds, 1.9);
    EXPECT_LT(run.seconds, 6.0);
    EXPECT_FALSE(dir.exists("comment.txt"));
}

}  // namespace
}  // namespace quillo_test
