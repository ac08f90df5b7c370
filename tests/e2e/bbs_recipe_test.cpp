// The door command line of each BBS recipe in docs/bbs, taken from the recipe
// and run as that BBS runs it: the drop file it writes (DOOR32.SYS with the
// caller's socket or with handle -1, DOOR.SYS with LF lines or in lower case),
// the caller's line it gives (an inherited socket, or a pty on standard I/O),
// the door's folder as the start-up folder where the BBS sets one. The test
// plays the caller and then looks for what the BBS would read back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/drop_files.h"
#include "support/real_process.h"
#include "support/test_host.h"

namespace quillo_test {
namespace {

namespace fs = std::filesystem;

const std::string kSource = QUILLO_SOURCE_DIR;
constexpr int kSocketHandle = 7;  // the descriptor number the BBS leaves the socket on

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t,");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Where a recipe gives the door's command line.
enum class Source {
    kCommandCell,  // a table row "| <label> | `command` |"
    kScript,       // the first ```sh block: a script the BBS runs with the node number
    kHjson,        // ENiGMA½'s menu entry: cmd, args [...], cwd
};

// The command the BBS runs, as a shell command: `sh -c` runs it in the door's
// folder unless the recipe sets the folder itself.
std::string door_command(const std::string& recipe, Source source, const std::string& label, int occurrence,
                         const std::string& script_path) {
    std::vector<std::string> lines = lines_of(read_text(kSource + "/docs/bbs/" + recipe));
    if (source == Source::kCommandCell) {
        int seen = 0;
        for (const std::string& line : lines)
            if (line.rfind("| " + label + " | `", 0) == 0 && seen++ == occurrence) {
                size_t open = line.find('`');
                return line.substr(open + 1, line.rfind('`') - open - 1);
            }
        return "";
    }
    if (source == Source::kScript) {
        std::string script;
        bool inside = false;
        for (const std::string& line : lines) {
            if (!inside && line == "```sh") {
                inside = true;
            } else if (inside && line == "```") {
                break;
            } else if (inside) {
                script += line + "\n";
            }
        }
        write_text(script_path, script);
        fs::permissions(script_path, fs::perms::owner_all, fs::perm_options::add);
        return script.empty() ? "" : script_path + " 1";
    }
    // The first menu entry's: cmd and cwd as they stand, args one quoted
    // string after another ("--com1", "stdio",).
    std::string cmd, cwd, args;
    enum { kBefore, kInside, kDone } args_read = kBefore;
    for (const std::string& line : lines) {
        std::string text = trimmed(line);
        if (args_read == kInside) {
            if (text == "]") args_read = kDone;
            for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open + 1)) {
                size_t close = text.find('"', open + 1);
                args += " '" + text.substr(open + 1, close - open - 1) + "'";
                open = close;
            }
        } else if (text.rfind("cmd: ", 0) == 0 && cmd.empty()) {
            cmd = text.substr(5);
        } else if (text.rfind("cwd: ", 0) == 0 && cwd.empty()) {
            cwd = text.substr(5);
        } else if (text == "args: [" && args_read == kBefore) {
            args_read = kInside;
        }
    }
    if (cmd.empty() || cwd.empty()) return "";
    return "cd " + cwd + " && exec " + cmd + args;
}

enum class Drop { kDoor32Socket, kDoor32NoHandle, kDoorSys };
enum class Wiring { kInheritedSocket, kPty };
enum class Credit { kModuser, kDoorSysLine42, kNone };

struct BbsRecipe {
    const char* name;
    const char* doc;
    Source source;
    const char* label;  // kCommandCell: the row's label
    int occurrence;     // kCommandCell: which such row
    // What the recipe's paths and the BBS's placeholders stand for here:
    // {door}, {dir} (the scratch folder) and {drop} are filled in.
    std::vector<std::pair<std::string, std::string>> placeholders;
    const char* drop_folder;  // under {dir}
    const char* drop_name;    // as the BBS names it
    Drop drop;
    const char* line_end;  // of the drop file's lines
    Wiring wiring;
    bool telnet;  // the door is to speak telnet to the caller
    Credit credit;
};

const std::vector<std::pair<std::string, std::string>> kCommon = {
    {"/usr/bin/quillo", QUILLO_BINARY}, {"/srv/quillo", "{door}"}, {"/var/log/quillo", "{dir}"}};

const BbsRecipe kRecipes[] = {
    {"SynchronetSocket",
     "synchronet.md",
     Source::kCommandCell,
     "Command Line",
     0,
     {{"/sbbs", "{dir}/sbbs"}, {"%#", "1"}},
     "sbbs/node1",
     "door32.sys",
     Drop::kDoor32Socket,
     "\r\n",
     Wiring::kInheritedSocket,
     false,
     Credit::kModuser},
    {"SynchronetStandard",
     "synchronet.md",
     Source::kCommandCell,
     "Command Line",
     1,
     {{"/sbbs", "{dir}/sbbs"}, {"%#", "1"}},
     "sbbs/node1",
     "DOOR.SYS",
     Drop::kDoorSys,
     "\n",
     Wiring::kPty,
     false,
     Credit::kDoorSysLine42},
    {"Enigma",
     "enigma.md",
     Source::kHjson,
     "",
     0,
     {{"{dropFileDir}", "{drop}"}, {"{node}", "1"}},
     "enigma/node1",
     "DOOR32.SYS",
     Drop::kDoor32NoHandle,
     "\r\n",
     Wiring::kPty,
     false,
     Credit::kNone},
    {"Mystic",
     "mystic.md",
     Source::kScript,
     "",
     0,
     {{"/mystic", "{dir}/mystic"}},
     "mystic/temp1",
     "DOOR32.SYS",
     Drop::kDoor32Socket,
     "\r\n",
     Wiring::kInheritedSocket,
     true,
     Credit::kNone},
    {"Wwiv",
     "wwiv.md",
     Source::kCommandCell,
     "Filename",
     0,
     {{"%R", "{drop}/door.sys"}, {"%N", "1"}},
     "wwiv/temp1",
     "door.sys",
     Drop::kDoorSys,
     "\r\n",
     Wiring::kPty,
     false,
     Credit::kNone},
    {"Magicka",
     "magicka.md",
     Source::kScript,
     "",
     0,
     {{"/home/magicka", "{dir}/magicka"}},
     "magicka/node1",
     "door.sys",
     Drop::kDoorSys,
     "\r\n",
     Wiring::kPty,
     false,
     Credit::kNone},
    {"Talisman",
     "talisman.md",
     Source::kScript,
     "",
     0,
     {{"/home/talisman", "{dir}/talisman"}},
     "talisman/temp/1",
     "door.sys",
     Drop::kDoorSys,
     "\r\n",
     Wiring::kPty,
     false,
     Credit::kNone},
};

void PrintTo(const BbsRecipe& recipe, std::ostream* out) {
    *out << recipe.name;
}

std::string door32_sys(Drop drop, const std::string& line_end) {
    std::string handle = drop == Drop::kDoor32Socket ? std::to_string(kSocketHandle) : "-1";
    std::string text;
    for (const std::string& line :
         {std::string("2"), handle, std::string("38400"), std::string("A BBS 1.0"), std::string("5"),
          std::string("JOHN Q PUBLIC"), std::string("JQP"), std::string("100"), std::string("60"),
          std::string("1"), std::string("1")})
        text += line + line_end;
    return text;
}

// A connected pair of loopback TCP sockets: the caller's end and the BBS's.
bool tcp_pair(int* caller, int* bbs) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bool ok = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    *caller = ok ? socket(AF_INET, SOCK_STREAM, 0) : -1;
    ok = ok && connect(*caller, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    *bbs = ok ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    return ok && *bbs >= 0;
}

void send_bytes(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

class BbsRecipeRun : public ::testing::TestWithParam<BbsRecipe> {};

TEST_P(BbsRecipeRun, TheRecipesCommandLineTakesACommentAndLeavesTheCreditTheBbsReads) {
    const BbsRecipe& recipe = GetParam();
    ScratchDirectory dir;
    const std::string door = dir.path() + "/door";
    const std::string drop = dir.path() + "/" + recipe.drop_folder;
    fs::create_directories(door);
    fs::create_directories(drop);
    fs::copy_file(kSource + "/examples/local/QUILLO.CNF", door + "/QUILLO.CNF");

    std::string command = door_command(recipe.doc, recipe.source, recipe.label, recipe.occurrence,
                                       dir.path() + "/bbs-runs-this.sh");
    ASSERT_FALSE(command.empty()) << recipe.doc << " gives no door command line";
    std::vector<std::pair<std::string, std::string>> substitutions = kCommon;
    substitutions.insert(substitutions.end(), recipe.placeholders.begin(), recipe.placeholders.end());
    for (const auto& [from, to] : substitutions) {
        std::string here =
            replaced(replaced(replaced(to, "{door}", door), "{dir}", dir.path()), "{drop}", drop);
        command = replaced(command, from, here);
        if (recipe.source == Source::kScript) {
            std::string script = dir.path() + "/bbs-runs-this.sh";
            write_text(script, replaced(read_text(script), from, here));
        }
    }
    // The BBS starts the door in the start-up folder it is given, or in its own.
    std::string start_in =
        recipe.source == Source::kCommandCell && recipe.label == std::string("Command Line") ? door
                                                                                             : dir.path();

    if (recipe.drop == Drop::kDoorSys)
        write_text(drop + "/" + recipe.drop_name, door_sys({{1, "COM1:"}, {42, "25"}}, 52, recipe.line_end));
    else
        write_text(drop + "/" + recipe.drop_name, door32_sys(recipe.drop, recipe.line_end));
    const std::string drop_before = read_text(drop + "/" + recipe.drop_name);

    int caller = -1;
    pid_t bbs_child = -1;
    if (recipe.wiring == Wiring::kInheritedSocket) {
        int bbs_end = -1;
        ASSERT_TRUE(tcp_pair(&caller, &bbs_end));
        bbs_child = fork();
        if (bbs_child == 0) {
            dup2(bbs_end, kSocketHandle);
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            close_range(3, kSocketHandle - 1, 0);
            close_range(kSocketHandle + 1, ~0U, 0);
            if (chdir(start_in.c_str()) != 0) _exit(126);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(bbs_end);
    } else {
        winsize size{25, 80, 0, 0};
        bbs_child = forkpty(&caller, nullptr, nullptr, &size);
        if (bbs_child == 0) {
            close_range(3, ~0U, 0);
            if (chdir(start_in.c_str()) != 0) _exit(126);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ASSERT_GT(bbs_child, 0);

    const std::string enter = recipe.telnet ? "\r\n" : "\r";
    std::string seen;
    ASSERT_TRUE(read_until(caller, " 1: ", &seen)) << command << "\n" << seen;
    EXPECT_EQ(seen.find('\xff') != std::string::npos, recipe.telnet)
        << "telnet spoken, or not, as the recipe says";
    send_bytes(caller, std::string("Through ") + recipe.name + enter);
    ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << seen;
    send_bytes(caller, enter);
    ASSERT_TRUE(read_until(caller, "Returning to Example BBS.", &seen)) << seen;
    read_to_end(caller, &seen);
    close(caller);
    EXPECT_EQ(wait_exit(bbs_child), 0) << seen;

    std::string comments = read_text(door + "/comment.txt");
    EXPECT_NE(comments.find(std::string("\r\nJOHN Q PUBLIC\r\nThrough ") + recipe.name + "\r\n"),
              std::string::npos)
        << comments;
    EXPECT_FALSE(read_text(dir.path() + "/quillo.log").empty()) << "the sysop's log of the call";

    const bool moduser = fs::exists(drop + "/MODUSER.DAT");
    EXPECT_EQ(moduser, recipe.credit == Credit::kModuser);
    std::string drop_after = read_text(drop + "/" + recipe.drop_name);
    if (recipe.credit == Credit::kModuser) {
        std::vector<std::string> lines = lines_of(read_text(drop + "/MODUSER.DAT"));
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[8], "10\r") << "line 9: the minutes to add, QUILLO.CNF line 7";
        EXPECT_NE(seen.find("You have just earned 10 minutes online credit!"), std::string::npos);
    } else if (recipe.credit == Credit::kDoorSysLine42) {
        std::vector<std::string> before = lines_of(drop_before), after = lines_of(drop_after);
        ASSERT_EQ(after.size(), before.size());
        before[41] = "35";
        EXPECT_EQ(after, before) << "line 42 holds 25 + 10 minutes, every other line as it was";
        EXPECT_NE(seen.find("You have just earned 10 minutes online credit!"), std::string::npos);
    } else {
        EXPECT_EQ(drop_after, drop_before);
        EXPECT_EQ(seen.find("earned"), std::string::npos) << "no credit promised that the BBS will not give";
    }
}

INSTANTIATE_TEST_SUITE_P(Recipes, BbsRecipeRun, ::testing::ValuesIn(kRecipes),
                         [](const ::testing::TestParamInfo<BbsRecipe>& param) { return param.param.name; });

}  // namespace
}  // namespace quillo_test
