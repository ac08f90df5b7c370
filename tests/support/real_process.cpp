/*
 * Runs shell commands and the built quillo as child processes, and watches them from outside
 * through sockets, files and /proc. A start function forks, and the child sets up its descriptors
 * and directory before exec_quillo replaces it. The parent gets the pid, which cpu_seconds can
 * sample while the child lives and wait_exit finally reaps. The waiting helpers measure their
 * limits on the steady clock, so a change of the system time doesn't disturb them.
 */
#include "support/real_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace quillo_test {

namespace {
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
}  // namespace

// The command's exit status is dropped, and a pipe that can't be opened gives an empty string,
// just like a command that prints nothing.
std::string run_command(const std::string& command) {
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
        pclose(pipe);
    }
    return output;
}

bool program_installed(const std::string& program) {
    return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

// Binds to port 0 so that the kernel chooses, then closes the socket. Nothing reserves the port
// afterwards, so it should be used soon. Returns 0 if the bind fails.
int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return 0;
    }
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

bool wait_until_listening(int port, double timeout_seconds) {
    char wanted[8];
    // The table shows ports as four upper-case hex digits: 8080 becomes ":1F90" and 80 becomes
    // ":0050".
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    auto start = Clock::now();
    while (seconds_since(start) < timeout_seconds) {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            // "  sl  local_address rem_address   st ...": 0A is LISTEN.
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // Compares just the last five characters, the colon and port, so a listener on any
            // local IPv4 address counts.
            if (state == "0A" && local.size() >= 5 && local.compare(local.size() - 5, 5, wanted) == 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int connect_with_retry(int port) {
    auto start = Clock::now();
    while (seconds_since(start) < 10) {
        // Each attempt gets a fresh socket, since one whose connect has failed can't be relied on
        // for another try.
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(port);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return s;
        close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

bool read_until(int fd, const std::string& text, std::string* seen, double timeout_seconds) {
    auto start = Clock::now();
    size_t searched = 0;
    for (;;) {
        // Steps back by the length of text, so a match that straddles two reads is found: with 100
        // bytes searched and a text of 5, the search resumes at 95. Text already in *seen before
        // the call counts as well.
        size_t from = searched > text.size() ? searched - text.size() : 0;
        if (seen->find(text, from) != std::string::npos) return true;
        searched = seen->size();
        double left = timeout_seconds - seconds_since(start);
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // The added millisecond keeps the last fraction from becoming a zero wait. A timeout or an
        // interrupted poll goes round again, and the check of left decides.
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char chunk[4096];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        seen->append(chunk, static_cast<size_t>(n));
    }
}

void read_to_end(int fd, std::string* seen, double timeout_seconds) {
    // Looks for a marker the output is not expected to hold, so reading goes on to the end of the
    // stream or the timeout. The length 7 is given because the marker starts with a zero byte,
    // which would otherwise end the string at once.
    read_until(fd, std::string("\0\0end\0\0", 7), seen, timeout_seconds);
}

bool wait_for_file(const std::string& path, double seconds) {
    auto start = Clock::now();
    while (seconds_since(start) < seconds) {
        std::string text;
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            char chunk[256];
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
            std::fclose(file);
        }
        if (!text.empty() && text.back() == '\n') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

QuilloCommand::QuilloCommand(const std::vector<std::string>& options) {
    m_args = {QUILLO_BINARY};
    m_args.insert(m_args.end(), options.begin(), options.end());
    m_args.push_back("QUILLO.CNF");
    m_argv.reserve(m_args.size() + 1);
    // The pointers go into the strings of m_args, so they are taken only after its last push_back:
    // growing the vector could move the strings and leave them dangling.
    for (std::string& arg : m_args) m_argv.push_back(arg.data());
    m_argv.push_back(nullptr);
}

void exec_quillo(const std::vector<std::string>& options) {
    QuilloCommand command(options);
    execv(command.program(), command.argv());
    // Reached only if execv fails. _exit leaves without running the exit handlers or flushing the
    // output buffers copied from the parent.
    _exit(127);
}

pid_t start_quillo(const std::string& directory, const std::vector<std::string>& options) {
    pid_t pid = fork();
    if (pid == 0) {
        close_range(3, ~0U, 0);  // the test's ends of the lines must not stay open in the door
        // The exit codes tell the failed steps apart: 126 for the directory, 127 for the exec and,
        // on a terminal, 125 for opening it.
        if (chdir(directory.c_str()) != 0) _exit(126);
        exec_quillo(options);
    }
    return pid;
}

pid_t start_quillo_on_terminal(const std::string& directory, const std::string& tty_path,
                               const std::vector<std::string>& options) {
    pid_t pid = fork();
    if (pid == 0) {
        // Must come before the open, because only a session leader without a terminal gains one by
        // opening it.
        setsid();
        const int tty =
            open(tty_path.c_str(), O_RDWR);  // the first terminal a session leader opens is its own
        if (tty < 0) _exit(125);
        for (int fd = 0; fd < 3; ++fd) dup2(tty, fd);
        // Also closes the original tty descriptor if it is above 2; the copies on 0 to 2 remain.
        close_range(3, ~0U, 0);
        if (chdir(directory.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm", 1);
        exec_quillo(options);
    }
    return pid;
}

double cpu_seconds(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::string stat;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[1024];
        const size_t got = std::fread(buffer, 1, sizeof buffer, file);
        stat.assign(buffer, got);
        std::fclose(file);
    }
    // After the command's name in parentheses: state is field 3, utime 14, stime 15.
    size_t at = stat.rfind(')');
    // No parenthesis means that the stat file could not be read, as when the process is gone. The
    // search runs from the end because the name may itself contain parentheses or spaces.
    if (at == std::string::npos) return 0;
    double ticks = 0;
    // From number 3 on, at is the space before that field, so fields 14 and 15 are parsed just
    // after it. At 100 ticks a second, 200 and 50 ticks give 2.5 seconds.
    for (int number = 2; number <= 15 && at != std::string::npos; ++number) {
        if (number >= 14) ticks += std::strtod(stat.c_str() + at + 1, nullptr);
        at = stat.find(' ', at + 1);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int wait_exit(pid_t pid, double timeout_seconds) {
    auto start = Clock::now();
    int status = 0;
    while (seconds_since(start) < timeout_seconds) {
        // A child ended by a signal has no exit code and gives -1, the same as a timeout.
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // Reaps the killed child, so that no zombie is left behind.
    waitpid(pid, &status, 0);
    return -1;
}

}  // namespace quillo_test
