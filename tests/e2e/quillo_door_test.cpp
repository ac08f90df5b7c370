// quillo-door, the launcher the recipes give each BBS: for every kind, the
// quillo command line it makes of the BBS's arguments and the site file, the
// folder it starts the door in, and what it says when it cannot start it. A
// stand-in quillo beside it writes down how it was started.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_host.h"
#include "support/text_files.h"

namespace quillo_test {
namespace {

namespace fs = std::filesystem;

constexpr int kDoorsExitCode = 42;  // the stand-in's, passed on through exec

struct Case {
    const char* name;
    std::vector<std::string> args;  // {drop}, {dir} filled in
    const char* site;               // lines after the test's own site file; {dir} filled in
    // The stand-in's command line ({drop}, {dir} filled in), one argument a
    // line; or, where the door is not started, empty.
    std::vector<std::string> started_with;
    int exit_code;
    const char* said;      // what standard error holds (a part of it)
    const char* env = "";  // the BBS's environment for the launcher (NAME=VALUE)
};

std::vector<std::string> with_log(std::vector<std::string> options) {
    options.push_back("--log");
    options.push_back("{dir}/quillo.log");
    options.push_back("QUILLO.CNF");
    return options;
}

const Case kCases[] = {
    {"SynchronetSocketNodeFolderWithItsSlash",
     {"synchronet-socket", "{drop}/"},
     "",
     with_log(
         {"--drop-dir", "{drop}", "--drop-file", "door32", "--credit", "moduser", "--charset", "utf8-in"}),
     kDoorsExitCode,
     ""},
    {"SynchronetStandardDropFilePathAndNode",
     {"synchronet-stdio", "{drop}/DOOR.SYS", "3"},
     "",
     with_log({"--com1", "stdio", "--drop-dir", "{drop}", "--drop-file", "door", "--credit", "door-sys",
               "--charset", "utf8-in", "--node", "3"}),
     kDoorsExitCode,
     ""},
    {"Enigma",
     {"enigma", "{drop}", "2"},
     "",
     with_log({"--com1", "stdio", "--drop-dir", "{drop}", "--drop-file", "door32", "--charset", "utf8-in",
               "--node", "2"}),
     kDoorsExitCode,
     ""},
    {"EnigmaSocketConnectsBackHeadless",
     {"enigma-socket", "{drop}", "2", "45678"},
     "",
     with_log({"--com1", "tcp:127.0.0.1:45678", "--headless", "--drop-dir", "{drop}", "--drop-file", "door32",
               "--charset", "utf8-in", "--node", "2"}),
     kDoorsExitCode,
     ""},
    {"WwivSocketTempFolderNodeHandle",
     {"wwiv", "{drop}/", "4", "16"},
     "",
     with_log({"--com1", "fd:16", "--headless", "--telnet", "on", "--charset", "auto", "--drop-dir", "{drop}",
               "--drop-file", "door32", "--node", "4"}),
     kDoorsExitCode,
     ""},
    {"WwivStdio",
     {"wwiv-stdio", "{drop}/", "4"},
     "",
     with_log({"--com1", "stdio", "--drop-dir", "{drop}", "--drop-file", "chain", "--charset", "utf8-in",
               "--node", "4"}),
     kDoorsExitCode,
     ""},
    {"MagickaNodeAndSocketNumber",
     {"magicka", "2", "9"},
     "",
     with_log({"--com1", "stdio", "--drop-dir", "{dir}/magicka/node2", "--drop-file", "door", "--node", "2"}),
     kDoorsExitCode,
     ""},
    {"Mystic",
     {"mystic", "3"},
     "",
     with_log({"--headless", "--telnet", "on", "--charset", "auto", "--drop-dir", "{dir}/mystic/temp3",
               "--drop-file", "door32", "--node", "3"}),
     kDoorsExitCode,
     ""},
    {"Talisman",
     {"talisman", "1"},
     "",
     with_log({"--com1", "stdio", "--drop-dir", "{dir}/talisman/1", "--drop-file", "door", "--node", "1"}),
     kDoorsExitCode,
     ""},
    // ViSiON/3 names the drop file its door entry writes: that one is read,
    // whether it is there yet or not; a folder leaves the choice to the door;
    // SOCKET mode names the caller's descriptor.
    {"Vision3DropFileNamed",
     {"vision3", "{drop}/CHAIN.TXT", "2"},
     "",
     with_log({"--com1", "stdio", "--drop-dir", "{drop}", "--node", "2", "--drop-file", "CHAIN.TXT"}),
     kDoorsExitCode,
     ""},
    {"Vision3DropFileNotWrittenYet",
     {"vision3", "{dir}/tmp/vision3_node3/dorinfo1.def", "3"},
     "",
     with_log({"--com1", "stdio", "--drop-dir", "{dir}/tmp/vision3_node3", "--node", "3", "--drop-file",
               "dorinfo1.def"}),
     kDoorsExitCode,
     ""},
    {"Vision3Folder",
     {"vision3", "{drop}/", "1"},
     "",
     with_log({"--com1", "stdio", "--drop-dir", "{drop}", "--node", "1"}),
     kDoorsExitCode,
     ""},
    {"Vision3Socket",
     {"vision3", "{drop}/DOOR32.SYS", "1"},
     "",
     with_log({"--com1", "fd:3", "--drop-dir", "{drop}", "--node", "1", "--drop-file", "DOOR32.SYS"}),
     kDoorsExitCode,
     "",
     "DOOR_SOCKET_FD=3"},
    {"Vision3SocketThatIsNoNumber",
     {"vision3", "{drop}/DOOR32.SYS", "1"},
     "",
     {},
     1,
     "vision3: DOOR_SOCKET_FD must be a number (got 'three')",
     "DOOR_SOCKET_FD=three"},
    // The sysop's name, blanks and all, as one argument.
    {"SysopsName",
     {"enigma", "{drop}", "2"},
     "sysop=\"Jane  Doe\"\n",
     {"--com1", "stdio", "--drop-dir", "{drop}", "--drop-file", "door32", "--charset", "utf8-in", "--node",
      "2", "--log", "{dir}/quillo.log", "--sysop-name", "Jane  Doe", "QUILLO.CNF"},
     kDoorsExitCode,
     ""},
    {"SysopsNameAlways",
     {"wwiv", "{drop}", "4", "16"},
     "sysop='Jane Doe'\nsysop_always=yes\nlog=\n",
     {"--com1", "fd:16", "--headless", "--telnet", "on", "--charset", "auto", "--drop-dir", "{drop}",
      "--drop-file", "door32", "--node", "4", "--sysop-name", "Jane Doe", "--sysop-name-always",
      "QUILLO.CNF"},
     kDoorsExitCode,
     ""},
    {"SysopAlwaysWithoutAName",
     {"wwiv", "{drop}", "4", "16"},
     "sysop_always=yes\n",
     {},
     1,
     "sysop_always=yes in {dir}/door.conf needs sysop= with the name"},
    {"SysopAlwaysNeitherYesNorNo",
     {"wwiv", "{drop}", "4", "16"},
     "sysop=Jane\nsysop_always=1\n",
     {},
     1,
     "sysop_always= in {dir}/door.conf wants yes or no (got '1')"},
    // The site's own options, for one kind; no log; another configuration file.
    {"SiteOptionsForOneKindNoLog",
     {"wwiv-stdio", "{drop}", "4"},
     "log=\nconfig=OTHER.CNF\ncase $kind in\n    wwiv-*) options=\"--charset utf8 --lock-timeout 20\" "
     ";;\nesac\n",
     {"--com1", "stdio", "--drop-dir", "{drop}", "--drop-file", "chain", "--charset", "utf8-in", "--node",
      "4", "--charset", "utf8", "--lock-timeout", "20", "OTHER.CNF"},
     kDoorsExitCode,
     ""},
    {"SiteOptionsForAnotherKindNotGiven",
     {"talisman", "1"},
     "case $kind in\n    wwiv-*) options=\"--charset utf8\" ;;\nesac\n",
     with_log({"--com1", "stdio", "--drop-dir", "{dir}/talisman/1", "--drop-file", "door", "--node", "1"}),
     kDoorsExitCode,
     ""},
    {"UnknownKind", {"synchronet", "{drop}"}, "", {}, 1, "no such kind of BBS: 'synchronet'"},
    {"NodeThatIsNoNumber", {"magicka", "%N"}, "", {}, 1, "magicka: the node must be a number (got '%N')"},
    {"ArgumentsMissing",
     {"wwiv", "{drop}", "4"},
     "",
     {},
     1,
     "wwiv needs the temp folder, the node and the socket"},
    {"DoorsFolderNotThere",
     {"talisman", "1"},
     "door={dir}/nowhere\n",
     {},
     1,
     "cannot enter the door's folder"},
    {"DoorNotThere",
     {"talisman", "1"},
     "quillo={dir}/no-quillo\n",
     {},
     1,
     "the door {dir}/no-quillo is not there"},
    {"NoKind", {}, "", {}, 2, "usage: quillo-door KIND"},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// A bin folder with the launcher and, beside it, a stand-in for quillo that
// writes its folder and arguments to DIR/started, one a line.
struct Installed {
    explicit Installed(const std::string& dir) : bin(dir + "/bin") {
        fs::create_directories(bin);
        fs::copy_file(std::string(QUILLO_SOURCE_DIR) + "/launcher/quillo-door", bin + "/quillo-door");
        write_text(bin + "/quillo", "#!/bin/sh\n{ pwd; for arg do echo \"$arg\"; done; } > '" + dir +
                                        "/started'\nexit " + std::to_string(kDoorsExitCode) + "\n");
        fs::permissions(bin + "/quillo", fs::perms::owner_all);
    }
    std::string bin;
};

// Runs the shell command; its exit code.
int exit_code_of(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class QuilloDoor : public ::testing::TestWithParam<Case> {};

TEST_P(QuilloDoor, StartsTheDoorWithTheOptionsOfItsKind) {
    const Case& c = GetParam();
    ScratchDirectory dir;
    auto here = [&](const std::string& text) {
        return replaced(replaced(text, "{dir}", dir.path()), "{drop}", dir.path() + "/drop/node1");
    };
    Installed installed(dir.path());
    const std::string door = dir.path() + "/door";
    fs::create_directories(door);
    write_text(dir.path() + "/drop/node1/DOOR.SYS", "COM1:\n");
    write_text(dir.path() + "/door.conf",
               "door=" + door + "\nlog=" + dir.path() + "/quillo.log\nmagicka=" + dir.path() +
                   "/magicka\nmystic=" + dir.path() + "/mystic\ntalisman=" + dir.path() + "/talisman\n" +
                   here(c.site));

    std::string command = "cd / && QUILLO_DOOR_CONF='" + dir.path() + "/door.conf' " + c.env + " '" +
                          installed.bin + "/quillo-door'";
    for (const std::string& arg : c.args) command += " '" + here(arg) + "'";
    const int code =
        exit_code_of(command + " < /dev/null > '" + dir.path() + "/out' 2> '" + dir.path() + "/err'");

    EXPECT_EQ(code, c.exit_code) << read_text(dir.path() + "/err");
    EXPECT_NE(read_text(dir.path() + "/err").find(here(c.said)), std::string::npos)
        << read_text(dir.path() + "/err");
    if (c.started_with.empty()) {
        EXPECT_FALSE(fs::exists(dir.path() + "/started")) << "the door is not started";
        return;
    }
    std::string expected = door + "\n";
    for (const std::string& arg : c.started_with) expected += here(arg) + "\n";
    EXPECT_EQ(read_text(dir.path() + "/started"), expected) << "the door's folder, then quillo's arguments";
    EXPECT_EQ(read_text(dir.path() + "/err"), "") << "nothing said when the door starts";
}

INSTANTIATE_TEST_SUITE_P(Kinds, QuilloDoor, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

// Found through PATH (no folder in its name), it still starts the quillo
// beside it; what the site file does not set is the package's folders.
TEST(QuilloDoorFromPath, StartsTheQuilloBesideItWithTheDefaultFolders) {
    ScratchDirectory dir;
    Installed installed(dir.path());
    fs::create_directories(dir.path() + "/door");
    write_text(dir.path() + "/door.conf", "door=" + dir.path() + "/door\n");
    const int code =
        exit_code_of("cd / && PATH='" + installed.bin + ":/usr/bin:/bin' QUILLO_DOOR_CONF='" + dir.path() +
                     "/door.conf' quillo-door magicka 5 < /dev/null > /dev/null 2> '" + dir.path() + "/err'");
    EXPECT_EQ(code, kDoorsExitCode) << read_text(dir.path() + "/err");
    EXPECT_EQ(read_text(dir.path() + "/started"),
              dir.path() +
                  "/door\n--com1\nstdio\n--drop-dir\n/home/magicka/node5\n--drop-file\ndoor\n--node\n5\n"
                  "--log\n/var/log/quillo/quillo.log\nQUILLO.CNF\n");
}

// A failure is said on standard error, but not where that is the caller's
// line: for a kind whose caller is on standard input, when standard error is
// the same file.
TEST(QuilloDoorFailure, IsNotWrittenOnTheCallersLine) {
    struct Line {
        const char* kind;
        bool caller_on_stdin;
    } kinds[] = {{"magicka", true}, {"talisman", true}, {"vision3", true}, {"mystic", false}};
    for (const Line& line : kinds) {
        ScratchDirectory dir;
        Installed installed(dir.path());
        write_text(dir.path() + "/line", "");
        write_text(dir.path() + "/door.conf", "");
        const int code =
            exit_code_of("QUILLO_DOOR_CONF='" + dir.path() + "/door.conf' '" + installed.bin +
                         "/quillo-door' " + line.kind + " not-a-node 0<> '" + dir.path() + "/line' 2>&0");
        EXPECT_EQ(code, 1) << line.kind;
        EXPECT_EQ(read_text(dir.path() + "/line").empty(), line.caller_on_stdin)
            << line.kind << ": " << read_text(dir.path() + "/line");
    }
}

}  // namespace
}  // namespace quillo_test
