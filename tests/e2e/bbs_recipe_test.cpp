// The command line of each BBS recipe in docs/bbs, taken from the recipe and
// run as that BBS runs it: through quillo-door with the site file the
// package ships, the drop file the BBS writes (DOOR32.SYS with the caller's
// socket or with handle -1, DOOR.SYS with LF lines or in lower case, CHAIN.TXT,
// DORINFO1.DEF, the other drop file beside it, fresh or left from an earlier
// call), the caller's line it gives (an inherited socket, also one the
// environment names, a pty on standard I/O, a connection back to the BBS), the
// start-up folder where the BBS sets one. The test plays the
// caller and then looks for what the BBS would read back. And each line fits
// the field the BBS keeps it in.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/drop_files.h"
#include "support/real_process.h"
#include "support/test_host.h"
#include "support/text_files.h"

namespace quillo_test {
namespace {

namespace fs = std::filesystem;

const std::string kSource = QUILLO_SOURCE_DIR;
const std::string kLauncher = kSource + "/launcher/quillo-door";
constexpr int kSocketHandle = 7;  // the descriptor number the BBS leaves the socket on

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
    kScript,       // the ```sh block that starts #!/bin/sh: a script the BBS runs
    kHjson,        // ENiGMA½'s menu entry: cmd, and one of its args [...] lists
};

// The text of the command cell: the `occurrence`th row "| label | `...` |".
std::string command_cell(const std::string& recipe, const std::string& label, int occurrence) {
    const std::string row = "| " + label + " | `";
    int seen = 0;
    for (const std::string& line : lines_of(read_text(fs::path(kSource) / "docs/bbs" / recipe)))
        if (line.rfind(row, 0) == 0 && seen++ == occurrence) {
            size_t open = line.find('`');
            return line.substr(open + 1, line.rfind('`') - open - 1);
        }
    return "";
}

// The command the BBS runs, as a shell command. A script is written to
// script_path and run with the BBS's arguments.
std::string door_command(const std::string& recipe, Source source, const std::string& label, int occurrence,
                         const std::string& script_path, const std::string& script_args) {
    if (source == Source::kCommandCell) return command_cell(recipe, label, occurrence);
    std::vector<std::string> lines = lines_of(read_text(kSource + "/docs/bbs/" + recipe));
    if (source == Source::kScript) {
        std::string script;
        bool inside = false, fence = false;
        for (const std::string& line : lines) {
            if (!fence && line == "```sh") {
                fence = true;
            } else if (fence && !inside && line.rfind("#!/bin/sh", 0) == 0) {
                inside = true;
                script += line + "\n";
            } else if (line == "```") {
                fence = false;
                if (inside) break;
            } else if (inside) {
                script += line + "\n";
            }
        }
        write_text(script_path, script);
        fs::permissions(script_path, fs::perms::owner_all, fs::perm_options::add);
        return script.empty() ? "" : script_path + " " + script_args;
    }
    // The entry's cmd, and the `occurrence`th args list, one quoted string
    // after another ("enigma", "{dropFileDir}", ...).
    std::string cmd, args;
    int lists = 0;
    bool inside = false;
    for (const std::string& line : lines) {
        std::string text = trimmed(line);
        if (inside) {
            if (text == "]") break;
            for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open + 1)) {
                size_t close = text.find('"', open + 1);
                args += " '" + text.substr(open + 1, close - open - 1) + "'";
                open = close;
            }
        } else if (text.rfind("cmd: ", 0) == 0 && cmd.empty()) {
            cmd = text.substr(5);
        } else if (text == "args: [" && lists++ == occurrence) {
            inside = true;
        }
    }
    if (cmd.empty() || args.empty()) return "";
    return "exec " + cmd + args;
}

enum class Drop { kDoor32Socket, kDoor32NoHandle, kDoorSys, kChainTxt, kDorinfoDef };
// What else is in the drop folder: nothing, the other drop file written for
// this call too (WWIV, Magicka), or the other drop file of an earlier caller,
// left behind (Synchronet, ENiGMA½).
enum class Beside { kNothing, kFreshOther, kOldOther };
enum class Wiring { kInheritedSocket, kPty, kConnectBack };
enum class Credit { kModuser, kDoorSysLine42, kNone };

struct BbsRecipe {
    const char* name;
    const char* doc;
    Source source;
    const char* label;        // kCommandCell: the row's label
    int occurrence;           // kCommandCell: which such row; kHjson: which args list
    const char* script_args;  // kScript: what the BBS passes the script
    // What the BBS's placeholders stand for here: {dir} (the scratch
    // folder), {drop}, {handle} and {port} are filled in.
    std::vector<std::pair<std::string, std::string>> placeholders;
    const char* drop_folder;  // under {dir}
    const char* drop_name;    // as the BBS names it
    Drop drop;
    Beside beside;
    const char* line_end;  // of the drop file's lines
    Wiring wiring;
    bool telnet;     // the door is to speak telnet to the caller
    bool utf8_keys;  // a UTF-8 caller's keys reach the door untranslated, and it takes them so
    Credit credit;
    // kInheritedSocket: the environment variable that names the socket's
    // descriptor, where the BBS sets one.
    const char* socket_env = nullptr;
};

const BbsRecipe kRecipes[] = {
    {"SynchronetSocket",
     "synchronet.md",
     Source::kCommandCell,
     "Command Line",
     0,
     "",
     {{"%n", "{drop}/"}},
     "sbbs/node1",
     "DOOR32.SYS",
     Drop::kDoor32Socket,
     Beside::kOldOther,
     "\r\n",
     Wiring::kInheritedSocket,
     false,
     true,
     Credit::kModuser},
    {"SynchronetStandard",
     "synchronet.md",
     Source::kCommandCell,
     "Command Line",
     1,
     "",
     {{"%n", "{drop}/"}},
     "sbbs/node1",
     "DOOR.SYS",
     Drop::kDoorSys,
     Beside::kOldOther,
     "\n",
     Wiring::kPty,
     false,
     true,
     Credit::kDoorSysLine42},
    {"Enigma",
     "enigma.md",
     Source::kHjson,
     "",
     0,
     "",
     {{"{dropFileDir}", "{drop}"}, {"{node}", "1"}},
     "enigma/node1",
     "door32.sys",
     Drop::kDoor32NoHandle,
     Beside::kOldOther,
     "\r\n",
     Wiring::kPty,
     false,
     true,
     Credit::kNone},
    {"EnigmaSocket",
     "enigma.md",
     Source::kHjson,
     "",
     1,
     "",
     {{"{dropFileDir}", "{drop}"}, {"{node}", "1"}, {"{srvPort}", "{port}"}},
     "enigma/node1",
     "door32.sys",
     Drop::kDoor32NoHandle,
     Beside::kOldOther,
     "\r\n",
     Wiring::kConnectBack,
     false,
     true,
     Credit::kNone},
    {"WwivSocket",
     "wwiv.md",
     Source::kCommandCell,
     "Filename",
     0,
     "",
     {{"%I", "{drop}/"}, {"%N", "1"}, {"%H", "{handle}"}},
     "wwiv/e/1/temp",
     "door32.sys",
     Drop::kDoor32Socket,
     Beside::kFreshOther,
     "\r\n",
     Wiring::kInheritedSocket,
     true,
     false,
     Credit::kNone},
    {"WwivStdio",
     "wwiv.md",
     Source::kCommandCell,
     "Filename",
     1,
     "",
     {{"%I", "{drop}/"}, {"%N", "1"}},
     "wwiv/e/1/temp",
     "chain.txt",
     Drop::kChainTxt,
     Beside::kFreshOther,
     "\n",
     Wiring::kPty,
     false,
     true,
     Credit::kNone},
    {"Magicka",
     "magicka.md",
     Source::kScript,
     "",
     0,
     "1 9",
     {},
     "magicka/node1",
     "door.sys",
     Drop::kDoorSys,
     Beside::kFreshOther,
     "\r\n",
     Wiring::kPty,
     false,
     false,
     Credit::kNone},
    {"Mystic",
     "mystic.md",
     Source::kCommandCell,
     "Data",
     0,
     "",
     {{"%N", "1"}},
     "mystic/temp1",
     "DOOR32.SYS",
     Drop::kDoor32Socket,
     Beside::kOldOther,
     "\r\n",
     Wiring::kInheritedSocket,
     true,
     false,
     Credit::kNone},
    {"Talisman",
     "talisman.md",
     Source::kScript,
     "",
     0,
     "1",
     {},
     "talisman/temp/1",
     "door.sys",
     Drop::kDoorSys,
     Beside::kNothing,
     "\r\n",
     Wiring::kPty,
     false,
     false,
     Credit::kNone},
    {"Vision3Stdio",
     "vision3.md",
     Source::kCommandCell,
     "Command",
     0,
     "",
     {{"{DROPFILE}", "{drop}/CHAIN.TXT"}, {"{NODE}", "1"}},
     "tmp/vision3_node1",
     "CHAIN.TXT",
     Drop::kChainTxt,
     Beside::kOldOther,
     "\r\n",
     Wiring::kPty,
     false,
     false,
     Credit::kNone},
    {"Vision3Socket",
     "vision3.md",
     Source::kCommandCell,
     "Command",
     0,
     "",
     {{"{DROPFILE}", "{drop}/DORINFO1.DEF"}, {"{NODE}", "1"}},
     "tmp/vision3_node1",
     "DORINFO1.DEF",
     Drop::kDorinfoDef,
     Beside::kOldOther,
     "\r\n",
     Wiring::kInheritedSocket,
     false,
     false,
     Credit::kNone,
     "DOOR_SOCKET_FD"},
};

void PrintTo(const BbsRecipe& recipe, std::ostream* out) {
    *out << recipe.name;
}

std::string door32_for(Drop drop, const std::string& line_end, const std::string& caller = "JOHN Q PUBLIC") {
    std::string handle = drop == Drop::kDoor32Socket ? std::to_string(kSocketHandle) : "-1";
    return door32_sys({{1, "2"},
                       {2, handle},
                       {3, "38400"},
                       {4, "A BBS 1.0"},
                       {5, "5"},
                       {6, caller},
                       {7, "JQP"},
                       {8, "100"},
                       {9, "60"},
                       {10, "1"},
                       {11, "1"}},
                      11, line_end);
}

// The site file as the package ships it (examples/door.conf), its folders
// moved under dir and the door the one this build made.
std::string write_site_file(const std::string& dir, const std::string& door, const std::string& quillo) {
    std::string site = read_text(kSource + "/examples/door.conf");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"door=/srv/quillo", "door=" + door},
             {"log=/var/log/quillo/", "log=" + dir + "/"},
             {"#quillo=/usr/bin/quillo", "quillo=" + quillo},
             {"magicka=/home/magicka", "magicka=" + dir + "/magicka"},
             {"mystic=/mystic", "mystic=" + dir + "/mystic"},
             {"talisman=/home/talisman/temp", "talisman=" + dir + "/talisman/temp"}}) {
        EXPECT_NE(site.find(from), std::string::npos) << "examples/door.conf has no " << from;
        site = replaced(site, from, to);
    }
    write_text(dir + "/door.conf", site);
    return dir + "/door.conf";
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

// A loopback listener on a port of its own, as ENiGMA½ opens for io: socket.
int loopback_listener(int* port) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return listener;
}

void send_bytes(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Whatever is waiting on fd now, without blocking for more.
std::string drain(int fd) {
    std::string bytes;
    char chunk[4096];
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN)) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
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
    const std::string site = write_site_file(dir.path(), door, QUILLO_BINARY);

    int listener = -1, port = 0;
    if (recipe.wiring == Wiring::kConnectBack) {
        listener = loopback_listener(&port);
        ASSERT_GE(listener, 0);
    }
    std::string command = door_command(recipe.doc, recipe.source, recipe.label, recipe.occurrence,
                                       dir.path() + "/bbs-runs-this.sh", recipe.script_args);
    ASSERT_FALSE(command.empty()) << recipe.doc << " gives no door command line";
    std::vector<std::pair<std::string, std::string>> substitutions = {{"/usr/bin/quillo-door", kLauncher},
                                                                      {"/srv/quillo", door}};
    substitutions.insert(substitutions.end(), recipe.placeholders.begin(), recipe.placeholders.end());
    for (const auto& [from, to] : substitutions) {
        std::string here = replaced(replaced(replaced(replaced(to, "{dir}", dir.path()), "{drop}", drop),
                                             "{handle}", std::to_string(kSocketHandle)),
                                    "{port}", std::to_string(port));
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

    auto drop_text = [&](Drop kind, const std::string& caller) {
        switch (kind) {
            case Drop::kDoorSys:
                return door_sys({{1, "COM1:"}, {10, caller}, {42, "25"}}, 52, recipe.line_end);
            case Drop::kChainTxt: return chain_txt({{3, caller}}, 35, recipe.line_end);
            case Drop::kDorinfoDef:
                return dorinfo_def(
                    {{7, caller.substr(0, caller.find(' '))}, {8, caller.substr(caller.find(' ') + 1)}}, 13,
                    recipe.line_end);
            default: return door32_for(kind, recipe.line_end, caller);
        }
    };
    write_text(drop + "/" + recipe.drop_name, drop_text(recipe.drop, "JOHN Q PUBLIC"));
    const std::string drop_before = read_text(drop + "/" + recipe.drop_name);
    const Drop other_kind = recipe.drop == Drop::kDoorSys ? Drop::kDoor32NoHandle : Drop::kDoorSys;
    const std::string other_name = recipe.drop == Drop::kDoorSys ? "DOOR32.SYS" : "DOOR.SYS";
    if (recipe.beside == Beside::kFreshOther) {
        write_text(drop + "/" + other_name, drop_text(other_kind, "JOHN Q PUBLIC"));
    } else if (recipe.beside == Beside::kOldOther) {
        // An earlier caller's, a day old, that must not be read for this one.
        std::string old = drop + "/" + other_name;
        write_text(old, recipe.drop == Drop::kDoorSys
                            ? door32_for(Drop::kDoor32NoHandle, "\r\n", "STALE CALLER")
                            : door_sys({{1, "COM0:"}, {10, "STALE CALLER"}}));
        fs::last_write_time(old, fs::last_write_time(old) - std::chrono::hours(24));
    }

    int caller = -1, bbs_pty = -1;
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
            setenv("QUILLO_DOOR_CONF", site.c_str(), 1);
            if (recipe.socket_env) setenv(recipe.socket_env, std::to_string(kSocketHandle).c_str(), 1);
            if (chdir(start_in.c_str()) != 0) _exit(126);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(bbs_end);
    } else {
        winsize size{25, 80, 0, 0};
        bbs_child = forkpty(recipe.wiring == Wiring::kPty ? &caller : &bbs_pty, nullptr, nullptr, &size);
        if (bbs_child == 0) {
            close_range(3, ~0U, 0);
            setenv("QUILLO_DOOR_CONF", site.c_str(), 1);
            if (chdir(start_in.c_str()) != 0) _exit(126);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (recipe.wiring == Wiring::kConnectBack) {
            pollfd call{listener, POLLIN, 0};
            ASSERT_EQ(poll(&call, 1, 10'000), 1) << "the door connects back: " << command << "\n"
                                                 << drain(bbs_pty);
            caller = accept(listener, nullptr, nullptr);
            close(listener);
            ASSERT_GE(caller, 0);
        }
    }
    ASSERT_GT(bbs_child, 0);

    const std::string enter = recipe.telnet ? "\r\n" : "\r";
    const bool utf8_keys = recipe.utf8_keys;
    std::string seen;
    ASSERT_TRUE(read_until(caller, " 1: ", &seen)) << command << "\n"
                                                   << seen << read_text(dir.path() + "/quillo.log");
    EXPECT_EQ(seen.find('\xff') != std::string::npos, recipe.telnet)
        << "telnet spoken, or not, as the recipe says";
    EXPECT_NE(seen.find("Greetings John,"), std::string::npos) << "this call's drop file read: " << seen;
    send_bytes(caller, std::string("Through ") + recipe.name + (utf8_keys ? " caf\xc3\xa9" : "") + enter);
    ASSERT_TRUE(read_until(caller, " 2: ", &seen)) << seen;
    send_bytes(caller, enter);
    ASSERT_TRUE(read_until(caller, "Returning to Example BBS.", &seen)) << seen;
    read_to_end(caller, &seen);
    close(caller);
    EXPECT_EQ(wait_exit(bbs_child), 0) << seen;
    if (bbs_pty >= 0) {
        EXPECT_EQ(drain(bbs_pty), "") << "nothing drawn on the pty the BBS starts the door on";
        close(bbs_pty);
    }

    std::string comments = read_text(door + "/comment.txt");
    EXPECT_NE(comments.find(std::string("\r\nJOHN Q PUBLIC\r\nThrough ") + recipe.name +
                            (utf8_keys ? " caf\x82" : "") + "\r\n"),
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

// The fields BBSes keep a command line in, and how many characters they keep
// (what is longer is cut, without a word).
struct Field {
    const char* name;
    const char* doc;
    const char* label;
    int occurrence;
    size_t limit;
};

const Field kFields[] = {
    {"SynchronetSocketCommandLine", "synchronet.md", "Command Line", 0, 100},  // SCFG, and cmd= in xtrn.ini
    {"SynchronetStandardCommandLine", "synchronet.md", "Command Line", 1, 100},
    {"WwivSocketFilename", "wwiv.md", "Filename", 0, 79},  // ChainEdit
    {"WwivStdioFilename", "wwiv.md", "Filename", 1, 79},
};

void PrintTo(const Field& field, std::ostream* out) {
    *out << field.name;
}

class BbsField : public ::testing::TestWithParam<Field> {};

// With room to spare: a launcher in another prefix (/usr/local/bin) or an
// argument more still fits.
constexpr size_t kRoomToSpare = 20;

TEST_P(BbsField, TheRecipesLineFitsWithRoomToSpare) {
    const Field& field = GetParam();
    std::string line = command_cell(field.doc, field.label, field.occurrence);
    ASSERT_FALSE(line.empty()) << field.doc << " has no line for " << field.label;
    EXPECT_LE(line.size() + kRoomToSpare, field.limit)
        << line << "\n(" << line.size() << " characters; the field keeps " << field.limit << ")";
}

INSTANTIATE_TEST_SUITE_P(Recipes, BbsField, ::testing::ValuesIn(kFields),
                         [](const ::testing::TestParamInfo<Field>& param) { return param.param.name; });

}  // namespace
}  // namespace quillo_test
