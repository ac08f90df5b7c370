// The generic launchers of docs/bbs, run end to end with the real programs
// their recipes name: inetutils' inetd starting telnetd on a pty, systemd's
// socket activation, socat. The launcher line is taken from the recipe itself
// and the door's folder is set up from examples/, as a sysop would; a real
// telnet client in tmux is the caller.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/real_process.h"
#include "support/test_host.h"
#include "support/text_files.h"
#include "support/tmux_panes.h"

namespace quillo_test {
namespace {

namespace fs = std::filesystem;

const std::string kSource = QUILLO_SOURCE_DIR;

// The one line of a recipe that starts so (the launcher's configuration).
std::string recipe_line(const std::string& recipe, const std::string& start) {
    std::istringstream lines(read_text(kSource + "/docs/bbs/" + recipe));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0) return line;
    return "";
}

// Whether process pid listens on 127.0.0.1:port: a listening socket in the
// kernel's table whose inode is one of the process's own descriptors (so a
// port some other test took meanwhile does not count).
bool listens(pid_t pid, int port) {
    std::set<std::string> sockets;
    std::error_code failure;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failure)) {
        std::string target = fs::read_symlink(fd.path(), failure).string();
        if (target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
    }
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::istringstream table(read_text("/proc/net/tcp"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        if (address == local && state == "0A" && sockets.count(inode)) return true;
    }
    return false;
}

// A launcher the test started, stopped with SIGTERM when the test ends.
class Launcher {
public:
    explicit Launcher(const std::string& command) {
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Launcher() {
        if (m_pid <= 0) return;
        kill(-m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;
    pid_t pid() const { return m_pid; }
    bool running() {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) != 0) m_pid = -1;  // ended, and reaped
        return m_pid > 0;
    }

private:
    pid_t m_pid = -1;
};

struct Recipe {
    const char* name;
    const char* doc;         // docs/bbs/...
    const char* line_start;  // how the launcher's line in the recipe starts
    std::vector<std::string> programs;
    // The command that runs the recipe's line here: {line} is the line with
    // the door's folder and the port put in, {port}, {dir} as they are.
    const char* command;
    const char* port_in_recipe;  // what the recipe listens on, replaced by {port}
    const char* caller;          // the name the door logs the comment under
};

const Recipe kRecipes[] = {
    // inetd.conf's line as it stands, inetd in the foreground on a file of its own.
    {"TelnetdFromInetd",
     "telnetd.md",
     "2323 stream tcp nowait bbs ",
     {"inetutils-inetd", "telnetd"},
     "printf '%s\\n' \"$LINE\" > {dir}/inetd.conf && exec inetutils-inetd -d -p {dir}/inetd.pid "
     "{dir}/inetd.conf",
     "2323",
     "GUEST localhost"},
    // systemd-socket-activate stands in for systemd: Accept=yes, the socket on
    // stdin and stdout, and REMOTE_ADDR set as systemd sets it.
    {"SystemdSocketUnit",
     "systemd.md",
     "ExecStart=",
     {"systemd-socket-activate"},
     "exec systemd-socket-activate --inetd --accept -l 127.0.0.1:{port} -E REMOTE_ADDR=127.0.0.1 "
     "${LINE#ExecStart=}",
     "",
     "GUEST 127.0.0.1"},
    {"Socat",
     "socat.md",
     "socat TCP-LISTEN:2323,",
     {"socat"},
     "eval \"exec $LINE\"",
     "TCP-LISTEN:2323",
     "GUEST 127.0.0.1"},
};

void PrintTo(const Recipe& recipe, std::ostream* out) {
    *out << recipe.name;
}

class RecipeRun : public ::testing::TestWithParam<Recipe> {};

TEST_P(RecipeRun, AGuestCallerCommentsThroughTheLauncher) {
    const Recipe& recipe = GetParam();
    for (const std::string& program : recipe.programs)
        if (!program_installed(program)) GTEST_SKIP() << program << " is not installed";
    for (const char* program : {"tmux", "telnet"})
        if (!program_installed(program)) GTEST_SKIP() << program << " is not installed";
    std::string line = recipe_line(recipe.doc, recipe.line_start);
    ASSERT_FALSE(line.empty()) << recipe.doc << " has no line starting \"" << recipe.line_start << "\"";

    // The door's folder as the recipe sets it up, the built quillo in place of /usr/bin/quillo.
    ScratchDirectory dir;
    const std::string door = dir.path() + "/door";
    fs::create_directories(door);
    fs::copy_file(kSource + "/examples/local/QUILLO.CNF", door + "/QUILLO.CNF");
    fs::copy_file(kSource + "/examples/guest/guest-door.sys", door + "/guest-door.sys");
    write_text(door + "/guest-call.sh", replaced(read_text(kSource + "/examples/guest/guest-call.sh"),
                                                 "/usr/bin/quillo", QUILLO_BINARY));
    fs::permissions(door + "/guest-call.sh", fs::perms::owner_all, fs::perm_options::add);

    line = replaced(line, "/srv/quillo", door);
    std::string user = run_command("id -un");
    user.pop_back();  // the line end
    line = replaced(line, " bbs ", " " + user + " ");
    if (*recipe.port_in_recipe) {
        ASSERT_NE(line.find(recipe.port_in_recipe), std::string::npos) << line;
    }

    // A free port, given to the launcher; should another test take it first,
    // the launcher cannot listen and the next port is tried.
    std::unique_ptr<Launcher> launcher;
    int port = 0;
    std::string line_here;
    for (int attempt = 0; attempt < 5 && !launcher; ++attempt) {
        port = free_port();
        line_here = line;
        if (*recipe.port_in_recipe) {
            std::string listen = recipe.port_in_recipe;
            std::string here = replaced(listen, "2323", std::to_string(port));
            // Only the loopback address, here.
            if (listen.rfind("TCP-LISTEN", 0) == 0)
                here += ",bind=127.0.0.1";
            else
                here.insert(0, "127.0.0.1:");
            line_here = replaced(line, listen, here);
        }
        std::string command =
            replaced(replaced(recipe.command, "{port}", std::to_string(port)), "{dir}", dir.path());
        setenv("LINE", line_here.c_str(), 1);
        auto started = std::make_unique<Launcher>(command + " > " + dir.path() + "/launcher.log 2>&1");
        unsetenv("LINE");
        wait_until([&] { return listens(started->pid(), port) || !started->running(); }, 10);
        if (started->running() && listens(started->pid(), port)) launcher = std::move(started);
    }
    ASSERT_TRUE(launcher) << "nothing listens for: " << line_here << "\n"
                          << read_text(dir.path() + "/launcher.log");

    TmuxSession caller;
    bool luit = program_installed("luit");
    caller.start(dir.path(), std::string(luit ? "luit -encoding CP437 -- " : "") + "telnet 127.0.0.1 " +
                                 std::to_string(port) + "; sleep 60");
    ASSERT_TRUE(caller.wait_for("Greetings Guest,"))
        << caller.pane() << read_text(dir.path() + "/launcher.log");
    ASSERT_TRUE(caller.wait_for(" 1:")) << caller.pane();
    if (luit) {
        EXPECT_NE(caller.pane().find("├─────────┴"), std::string::npos) << "code page 437 intact";
    }
    caller.keys(std::string("'Said through ") + recipe.name + "' Enter");
    ASSERT_TRUE(caller.wait_for(" 2:")) << caller.pane();
    caller.keys("Enter");
    ASSERT_TRUE(caller.wait_for("Returning to Example BBS.", 15)) << caller.pane();

    // The call's node folder goes when the door has ended.
    EXPECT_TRUE(wait_until([&] { return fs::exists(door + "/calls") && fs::is_empty(door + "/calls"); }, 10));
    std::string log = read_text(door + "/comment.txt");
    EXPECT_NE(log.find(std::string("\r\n") + recipe.caller + "\r\nSaid through " + recipe.name + "\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(read_text(door + "/quillo.log").find("GUEST"), std::string::npos)
        << "the sysop's log tells of the call";
    EXPECT_TRUE(launcher->running()) << "the launcher waits for the next caller";
}

INSTANTIATE_TEST_SUITE_P(Recipes, RecipeRun, ::testing::ValuesIn(kRecipes),
                         [](const ::testing::TestParamInfo<Recipe>& param) { return param.param.name; });

}  // namespace
}  // namespace quillo_test
