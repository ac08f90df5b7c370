// Helpers for tests that run the built quillo as a real process: a shell
// command's output, free loopback ports, waiting for bytes and for exits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quillo_test {

// Runs a shell command and returns what it wrote on standard output.
std::string run_command(const std::string& command);
bool program_installed(const std::string& program);

// Asks `holds` every 20 ms until it says yes; false after `seconds`
// (asked once more as they end).
template <typename Check>
bool wait_until(Check holds, double seconds) {
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return holds();
}

// A loopback TCP port nobody listens on just now.
int free_port();
// Until something listens on loopback TCP port (as /proc/net/tcp shows it),
// without connecting: a door on listen: takes only its first caller.
bool wait_until_listening(int port, double timeout_seconds = 10);
// Connects to 127.0.0.1:port, retrying while the listener starts; -1 after 10 s.
int connect_with_retry(int port);

// Reads fd into *seen until it holds text; false when the far end closes or
// time runs out. Searches only what is new, so long output stays linear.
bool read_until(int fd, const std::string& text, std::string* seen, double timeout_seconds = 10);
void read_to_end(int fd, std::string* seen, double timeout_seconds = 15);
// Until the file holds a whole line (ends in a newline): a shell's
// "echo ... > file" makes the file before it writes the line, so a file
// that merely exists may still be empty. False after `seconds`.
bool wait_for_file(const std::string& path, double seconds);

// The command line quillo QUILLO.CNF with these options between, as execv
// takes it; the pointers stay good while this lives.
class QuilloCommand {
public:
    explicit QuilloCommand(const std::vector<std::string>& options);
    QuilloCommand(const QuilloCommand&) = delete;
    QuilloCommand& operator=(const QuilloCommand&) = delete;
    const char* program() const { return m_args.front().c_str(); }
    char* const* argv() { return m_argv.data(); }

private:
    std::vector<std::string> m_args;
    std::vector<char*> m_argv;
};
// In a forked child: becomes quillo with these options and QUILLO.CNF.
[[noreturn]] void exec_quillo(const std::vector<std::string>& options);

// Starts quillo in directory with these options and QUILLO.CNF; the child
// keeps none of the test's descriptors but 0 to 2.
pid_t start_quillo(const std::string& directory, const std::vector<std::string>& options);
// The same on a terminal of its own: a new session whose controlling
// terminal is tty_path (standard input, output and error too), TERM=xterm.
pid_t start_quillo_on_terminal(const std::string& directory, const std::string& tty_path,
                               const std::vector<std::string>& options);
// The processor time a live process has used so far, in seconds.
double cpu_seconds(pid_t pid);
// The child's exit code; -1 (after killing it) when it does not end in time.
int wait_exit(pid_t pid, double timeout_seconds = 15);

}  // namespace quillo_test
