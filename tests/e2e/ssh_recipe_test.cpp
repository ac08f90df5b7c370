// The SSH recipe of docs/bbs/ssh.md end to end: Debian's real sshd, started
// by the test on a loopback port with a configuration, host key and port of
// its own and the recipe's Match block (for the user the tests run as, in
// place of bbs), and the real ssh client in tmux as the caller: the greeting,
// a comment logged, and a caller who hangs up in the middle of the next line.
// The system's sshd is neither started nor changed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "support/real_process.h"
#include "support/test_host.h"
#include "support/text_files.h"
#include "support/tmux_panes.h"

namespace quillo_test {
namespace {

namespace fs = std::filesystem;

const std::string kSource = QUILLO_SOURCE_DIR;
constexpr const char* kSshd = "/usr/sbin/sshd";

// The recipe's sshd_config block: from its Match line to the end of the code block.
std::string recipe_match_block() {
    std::istringstream lines(read_text(kSource + "/docs/bbs/ssh.md"));
    std::string block;
    for (std::string line; std::getline(lines, line);) {
        if (block.empty() && line.rfind("Match User ", 0) != 0) continue;
        if (line.rfind("```", 0) == 0) break;
        block += line + "\n";
    }
    return block;
}

// sshd in the foreground, stopped with SIGTERM when the test ends.
class TestSshd {
public:
    TestSshd(const std::string& config, const std::string& log) {
        m_pid = fork();
        if (m_pid == 0) {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c",
                  ("exec " + std::string(kSshd) + " -D -e -f " + config + " > " + log + " 2>&1").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~TestSshd() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    TestSshd(const TestSshd&) = delete;
    TestSshd& operator=(const TestSshd&) = delete;
    bool running() {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) != 0) m_pid = -1;
        return m_pid > 0;
    }

private:
    pid_t m_pid = -1;
};

TEST(SshRecipe, ACallerCommentsOverSshAndHangsUp) {
    if (!fs::exists(kSshd)) GTEST_SKIP() << "sshd is not installed (openssh-server)";
    for (const char* program : {"ssh", "ssh-keygen", "tmux"})
        if (!program_installed(program)) GTEST_SKIP() << program << " is not installed";
    // sshd run by root wants its privilege-separation folder, which Debian's
    // service makes when it starts; it is an empty folder, made here alike.
    if (geteuid() == 0 && !fs::exists("/run/sshd")) {
        ASSERT_EQ(mkdir("/run/sshd", 0755), 0) << "cannot make /run/sshd";
    }

    // The door's folder as the recipes set it up, the built quillo in place of /usr/bin/quillo.
    ScratchDirectory dir;
    const std::string door = dir.path() + "/door";
    fs::create_directories(door);
    fs::copy_file(kSource + "/examples/local/QUILLO.CNF", door + "/QUILLO.CNF");
    fs::copy_file(kSource + "/examples/guest/guest-door.sys", door + "/guest-door.sys");
    write_text(door + "/guest-call.sh", replaced(read_text(kSource + "/examples/guest/guest-call.sh"),
                                                 "/usr/bin/quillo", QUILLO_BINARY));
    write_text(door + "/ssh-call.sh",
               replaced(read_text(kSource + "/examples/guest/ssh-call.sh"), "/srv/quillo", door));
    for (const char* script : {"/guest-call.sh", "/ssh-call.sh"})
        fs::permissions(door + script, fs::perms::owner_all, fs::perm_options::add);

    std::string user = run_command("id -un");
    user.pop_back();  // the line end
    std::string block = recipe_match_block();
    ASSERT_NE(block.find("Match User bbs\n"), std::string::npos) << block;
    ASSERT_NE(block.find("ForceCommand /srv/quillo/ssh-call.sh"), std::string::npos) << block;
    write_text(dir.path() + "/quillo.conf",
               replaced(replaced(block, "Match User bbs", "Match User " + user), "/srv/quillo", door));

    // Keys of the test's own: the host's, and the caller's, let in by the
    // test's configuration (the recipe's user logs in with no password).
    const std::string keygen = "ssh-keygen -q -t ed25519 -N '' -f ";
    run_command(keygen + dir.path() + "/host_key");
    run_command(keygen + dir.path() + "/client_key");
    fs::copy_file(dir.path() + "/client_key.pub", dir.path() + "/authorized_keys");
    std::unique_ptr<TestSshd> sshd;
    int port = 0;
    for (int attempt = 0; attempt < 5 && !sshd; ++attempt) {
        port = free_port();
        write_text(dir.path() + "/sshd_config",
                   "Port " + std::to_string(port) +
                       "\n"
                       "ListenAddress 127.0.0.1\n"
                       "HostKey " +
                       dir.path() + "/host_key\nPidFile " + dir.path() + "/sshd.pid\nAuthorizedKeysFile " +
                       dir.path() +
                       "/authorized_keys\n"
                       "StrictModes no\nUsePAM no\nKbdInteractiveAuthentication no\n"
                       "Include " +
                       dir.path() + "/quillo.conf\n");
        auto started = std::make_unique<TestSshd>(dir.path() + "/sshd_config", dir.path() + "/sshd.log");
        if (wait_until_listening(port, 10) && started->running()) sshd = std::move(started);
    }
    ASSERT_TRUE(sshd) << read_text(dir.path() + "/sshd.log");

    TmuxSession caller;
    caller.start(dir.path(),
                 "ssh -F /dev/null -p " + std::to_string(port) + " -i " + dir.path() +
                     "/client_key -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no "
                     "-o UserKnownHostsFile=/dev/null -o LogLevel=ERROR " +
                     user + "@127.0.0.1; sleep 60");
    ASSERT_TRUE(caller.wait_for("Greetings Guest,", 15))
        << caller.pane() << read_text(dir.path() + "/sshd.log");
    ASSERT_TRUE(caller.wait_for(" 1:", 15)) << caller.pane();
    EXPECT_NE(caller.pane().find("├─────────┴"), std::string::npos) << "the ruler in UTF-8\n"
                                                                    << caller.pane();
    caller.keys("'Said over SSH' Enter");
    ASSERT_TRUE(caller.wait_for(" 2:", 15)) << caller.pane();
    caller.keys("'lost li'");
    ASSERT_TRUE(caller.wait_for("lost li", 15)) << caller.pane();
    caller.kill_window();  // the caller's window closes: the client is hung up

    const std::string log_path = door + "/quillo.log";
    EXPECT_TRUE(wait_until(
        [&] { return read_text(log_path).find("call ended: exit code") != std::string::npos; }, 10))
        << read_text(log_path);
    const std::string log = read_text(log_path);
    EXPECT_NE(log.find("call ended: exit code 157"), std::string::npos) << "a hang-up\n" << log;
    EXPECT_NE(log.find("character set: UTF-8 (the cursor stayed put over a zero-width character)"),
              std::string::npos)
        << log;
    const std::string comments = read_text(door + "/comment.txt");
    EXPECT_NE(comments.find("\r\nGUEST 127.0.0.1\r\nSaid over SSH\r\n"), std::string::npos) << comments;
    EXPECT_EQ(comments.find("lost"), std::string::npos) << comments;
    // The call's node folder goes when the door has ended.
    EXPECT_TRUE(wait_until([&] { return fs::is_empty(door + "/calls"); }, 10));
    EXPECT_TRUE(sshd->running()) << "sshd waits for the next caller";
}

}  // namespace
}  // namespace quillo_test
