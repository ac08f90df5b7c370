// The built quillo comments: a real call's comment.txt read back, in the
// character set the locale names, from a file or standard input, into a pipe
// that closes early.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/drop_files.h"
#include "support/real_process.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

struct ShellRun {
    std::string out;
    std::string err;
    int exit_code = -1;
};

// A shell command in dir; its standard error caught apart, and the exit code
// of its last pipeline.
ShellRun shell(const ScratchDirectory& dir, const std::string& command) {
    std::string out =
        run_command("cd '" + dir.path() + "' && { " + command + "; } 2> stderr.txt; echo \"exit $?\"");
    ShellRun run;
    size_t last = out.rfind("exit ");
    if (last == std::string::npos) return run;
    run.exit_code = std::atoi(out.c_str() + last + 5);
    run.out = out.substr(0, last);
    run.err = dir.read_file("stderr.txt");
    return run;
}

const std::string kQuillo = QUILLO_BINARY;

TEST(CommentsProgram, ReadsBackARealCallInTheLocalesCharacterSet) {
    ScratchDirectory dir;
    dir.write_file("QUILLO.CNF", quillo_cnf());
    dir.write_file("DOOR.SYS", door_sys({{1, "COM1:"}}));
    // The caller's line is the door's standard input and output, a terminal.
    int bbs = -1;
    int line = -1;
    char line_name[128] = {};
    ASSERT_EQ(openpty(&bbs, &line, line_name, nullptr, nullptr), 0);
    // The clock runs fast through the banner's pauses.
    pid_t door = start_quillo_on_terminal(dir.path(), line_name, {"--clock-rate", "20", "--com1", "stdio"});
    std::string seen;
    ASSERT_TRUE(read_until(bbs, " 1: ", &seen)) << seen;
    const std::string typed = "Tr\x8as bien, caf\x82 \x9b\r";  // code page 437, as a DOS terminal sends it
    ASSERT_EQ(::write(bbs, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ASSERT_TRUE(read_until(bbs, " 2: ", &seen)) << seen;
    ASSERT_EQ(::write(bbs, "\r", 1), 1);
    ASSERT_TRUE(read_until(bbs, "Returning to Test BBS.", &seen)) << seen;
    EXPECT_EQ(wait_exit(door), 0);
    close(line);
    close(bbs);

    struct Case {
        const char* locale;
        const char* arguments;
        const char* shows;
    } cases[] = {
        {"C.UTF-8", "", "JOHN Q PUBLIC\n  Très bien, café ¢\n"},
        {"C", "", "JOHN Q PUBLIC\n  Tres bien, cafe c\n"},
        {"C", "--charset utf8", "JOHN Q PUBLIC\n  Très bien, café ¢\n"},
        {"xx_NOWHERE.UTF-8", "", "JOHN Q PUBLIC\n  Très bien, café ¢\n"},
        {"C", "- < comment.txt", "JOHN Q PUBLIC\n  Tres bien, cafe c\n"},
        {"C", "--json --caller 'q public'",
         "\"caller\":\"JOHN Q PUBLIC\",\"lines\":[\"Très bien, café ¢\"]}\n"},
    };
    for (const Case& c : cases) {
        std::string command = std::string("LC_ALL=") + c.locale + " " + kQuillo + " comments " + c.arguments;
        ShellRun run = shell(dir, command);
        EXPECT_EQ(run.exit_code, 0) << command << ": " << run.err;
        EXPECT_EQ(run.err, "") << command;
        EXPECT_NE(run.out.find(c.shows), std::string::npos) << command << ":\n" << run.out;
    }
}

TEST(CommentsProgram, ExitCodesFromTheShell) {
    ScratchDirectory dir;
    std::string block = "\r\n*******************************\r\n 12/22/26  14:30:05 \r\nJOHN Q PUBLIC\r\n";
    for (int line = 0; line < 20000; ++line) block += "line " + std::to_string(line) + "\r\n";
    dir.write_file("comment.txt", block + "hand edit without a line end");
    struct Case {
        std::string command;
        int exit_code;
        const char* says;
    } cases[] = {
        {kQuillo + " comments --help > /dev/null", 0, ""},
        {kQuillo + " comments > /dev/null", 1, "comment.txt:20005: the last line has no line end"},
        {kQuillo + " comments missing.txt", 3, "missing.txt: no such file"},
        {kQuillo + " comments --since tomorrow", 2, "--since 'tomorrow' is not a date"},
        // A device never ends: refused, named or as standard input; a pipe ends, and is read.
        {kQuillo + " comments /dev/zero", 4, "/dev/zero: cannot be read: a character device"},
        {kQuillo + " comments - < /dev/zero", 4,
         "standard input: cannot be read: a character device, not a file or a pipe"},
        {"cat comment.txt | " + kQuillo + " comments - > /dev/null", 1,
         "standard input:20005: the last line has no line end"},
    };
    for (const Case& c : cases) {
        ShellRun run = shell(dir, c.command);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.command << ": " << run.err;
        if (*c.says == '\0') {
            EXPECT_EQ(run.err, "") << c.command;
        } else {
            EXPECT_NE(run.err.find(c.says), std::string::npos) << c.command << ": " << run.err;
        }
    }
    // A reader that stops early ends the reading without a word: 4 when the
    // pipe's end is told as an error (the tests ignore SIGPIPE, as a BBS
    // may), else the signal ends it.
    ShellRun early = shell(dir, "{ " + kQuillo + " comments; echo $? > status.txt; } | head -n 2");
    EXPECT_EQ(early.out, "12/22/26 14:30:05  JOHN Q PUBLIC\n  line 0\n");
    EXPECT_EQ(early.err, "");
    std::string status = dir.read_file("status.txt");
    EXPECT_TRUE(status == "4\n" || status == "141\n") << status;
}

}  // namespace
}  // namespace quillo_test
