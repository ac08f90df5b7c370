// Soak: 100 nodes at once, each a quillo with its caller on a loopback TCP
// socket, all sharing one door directory and its comment.txt. Reports the
// CPU all of them take while their callers sit at the comment prompt, the
// peak memory per node, the wall time for all to comment at once, and
// whether every block came out whole.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "support/drop_files.h"

namespace {

// Caller names, comment lines and the block pattern all print the node as three digits, so a count
// above 999 would no longer match.
constexpr int kNodes = 100;
// This also goes into each QUILLO.CNF, and every caller types exactly this many lines and no empty
// one. The block pattern takes a single digit here, so 9 is the ceiling.
constexpr int kLines = 5;
constexpr double kIdleSeconds = 3.0;

using Clock = std::chrono::steady_clock;

// The typical DOOR.SYS of the tests, for a remote caller on COM1 with this
// name on this node.
std::string door_sys(int node, const std::string& name) {
    return quillo_test::door_sys({{1, "COM1:"}, {4, std::to_string(node)}, {10, name}});
}

// The folder is relative to the shared directory, which each door makes its working directory
// before it starts.
std::string quillo_cnf(const std::string& bbs_dir) {
    return bbs_dir + "\r\nSoak BBS\r\n0\r\n4\r\n3E8\r\n" + std::to_string(kLines) + "\r\n10\r\n";
}

std::string caller_name(int node) {
    char name[16];
    std::snprintf(name, sizeof name, "CALLER %03d", node);
    return name;
}

// The text comes to 58 characters, inside both the buffer and the 69 that the line editor keeps,
// so the log can be compared with it exactly.
std::string comment_line(int node, int line) {
    char text[80];
    std::snprintf(text, sizeof text, "node %03d line %d: the soak's comment, long enough to matter", node,
                  line);
    return text;
}

// The defaults stand for a node that could not be waited for: exit code -1 and a peak of 0.
struct Node {
    pid_t pid = -1;
    int caller = -1;
    std::string seen;
    long peak_kb = 0;
    int exit_code = -1;
};

}  // namespace

int main(int argc, char* argv[]) {
    std::string quillo = argc > 1 ? argv[1] : bench::default_quillo();
    std::string dir = "/tmp/quillo-soak-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so dir holds the real path from here
    // on.
    if (!mkdtemp(dir.data())) return 2;
    rlimit files{4096, 4096};
    setrlimit(RLIMIT_NOFILE, &files);

    std::vector<Node> nodes(kNodes);
    auto started = Clock::now();
    for (int i = 0; i < kNodes; ++i) {
        std::string node_dir = "node" + std::to_string(i + 1);
        const std::filesystem::path node_path = std::filesystem::path(dir) / node_dir;
        std::filesystem::create_directory(node_path);
        bench::write_text((node_path / "DOOR.SYS").string(), door_sys(i + 1, caller_name(i + 1)));
        bench::write_text((node_path / "QUILLO.CNF").string(), quillo_cnf(node_dir));
        bench::write_text((node_path / "ZELDOS.DAT").string(), std::string(141, '\0'));
        int port = bench::free_port();
        pid_t pid = fork();
        if (pid == 0) {
            // A forked child inherits the sockets of all earlier callers: node 50 would hold 49 of
            // them. Left open, they would keep those connections alive after the parent closes its
            // own end.
            for (int fd = 3; fd < 4096; ++fd) close(fd);
            // "waiting for a caller" from each of a hundred doors is no figure.
            int null_fd = open("/dev/null", O_WRONLY);
            if (null_fd >= 0) dup2(null_fd, 2);
            if (chdir(dir.c_str()) != 0) _exit(126);
            std::string wiring = "listen:127.0.0.1:" + std::to_string(port);
            std::string config = node_dir + "/QUILLO.CNF";
            execl(quillo.c_str(), quillo.c_str(), "--headless", "--telnet", "off", "--com1", wiring.c_str(),
                  config.c_str(), static_cast<char*>(nullptr));
            // Reached only when exec fails. 126 and 127 then turn up as exit codes that are not 0,
            // and _exit leaves the parent's copied stdio buffers unflushed.
            _exit(127);
        }
        nodes[static_cast<size_t>(i)].pid = pid;
        nodes[static_cast<size_t>(i)].caller = bench::connect_to(port);
    }
    int at_prompt = 0;
    // A node that misses its prompt only lowers the count; the run goes on with the rest.
    for (Node& node : nodes)
        if (node.caller >= 0 && bench::read_until(node.caller, " 1: ", &node.seen, 30)) ++at_prompt;
    double start_ms = bench::milliseconds_since(started);

    // All callers at the prompt, nobody typing.
    double cpu_before = 0;
    for (const Node& node : nodes) cpu_before += bench::cpu_seconds(node.pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
    double cpu_after = 0;
    for (const Node& node : nodes) cpu_after += bench::cpu_seconds(node.pid);
    // For example, 0.06 s of CPU over the 3 s window is 2% of one core, or 0.02% per node.
    double idle_percent = 100 * (cpu_after - cpu_before) / kIdleSeconds;

    // All comment at once: every caller's lines go out before any is read.
    auto commenting = Clock::now();
    for (int i = 0; i < kNodes; ++i) {
        std::string typed;
        for (int line = 1; line <= kLines; ++line) typed += comment_line(i + 1, line) + "\r";
        bench::write_all(nodes[static_cast<size_t>(i)].caller, typed);
    }
    for (Node& node : nodes) {
        bench::read_until(node.caller, "Returning to Soak BBS.", &node.seen, 60);
        close(node.caller);
    }
    // A door that exits early stays a zombie until its turn, so its status and usage are still
    // there. wait4 gives each child's own peak, in kilobytes on Linux.
    for (Node& node : nodes) {
        int status = 0;
        rusage usage{};
        if (wait4(node.pid, &status, 0, &usage) == node.pid) {
            node.peak_kb = usage.ru_maxrss;
            node.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    double comment_ms = bench::milliseconds_since(commenting);

    // Every block whole: header, name, its own lines in order, nothing between.
    std::string log = bench::read_file(dir + "/comment.txt");
    // Group 1 is the node, group 2 its run of comment lines. One line is enough to match, so a
    // short or mixed block is still found and then fails the comparison below.
    std::regex block(
        "\r\n\\*{31}\r\n [0-9/]{8}  [0-9:]{8} \r\nCALLER ([0-9]{3})\r\n((?:node [0-9]{3} line [0-9]: "
        "[^\r\n]*\r\n)+)");
    int intact = 0;
    size_t consumed = 0;
    bool contiguous = true;
    std::set<int> seen;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), block); it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        // The iterator skips text that does not match, so gaps show only in the positions. A whole
        // block is 369 bytes: 69 of header and name, then five lines of 60. The second must
        // therefore start at 369.
        if (static_cast<size_t>(match.position(0)) != consumed) contiguous = false;
        consumed = static_cast<size_t>(match.position(0) + match.length(0));
        int node = std::stoi(match[1].str());
        std::string expected;
        for (int line = 1; line <= kLines; ++line) expected += comment_line(node, line) + "\r\n";
        // The insert runs only for a block with the right text, and a node's second copy is not
        // counted again.
        if (match[2].str() == expected && seen.insert(node).second) ++intact;
    }
    // This catches a tail after the last block. An empty log passes too, with no blocks intact, so
    // read the two figures together.
    if (consumed != log.size()) contiguous = false;

    std::vector<long> peaks;
    int exited_ok = 0;
    for (const Node& node : nodes) {
        peaks.push_back(node.peak_kb);
        if (node.exit_code == 0) ++exited_ok;
    }
    std::sort(peaks.begin(), peaks.end());
    long peak_sum = 0;
    for (long kb : peaks) peak_sum += kb;

    std::printf("soak: %d nodes commenting at once over loopback TCP, one shared comment.txt\n", kNodes);
    std::printf("  started and at the prompt:      %d of %d in %.0f ms\n", at_prompt, kNodes, start_ms);
    std::printf(
        "  CPU of all, idle at the prompt: %.2f%% of one core over %.0f s (%.3f%% per node; target at most "
        "2%%)\n",
        idle_percent, kIdleSeconds, idle_percent / kNodes);
    std::printf("  all commenting, to all exited:  %.0f ms; exit code 0: %d of %d\n", comment_ms, exited_ok,
                kNodes);
    std::printf("  blocks intact:                  %d of %d%s\n", intact, kNodes,
                contiguous ? ", nothing between them" : ", SOMETHING BETWEEN OR AFTER THEM");
    // With 100 nodes the median is the 51st smallest peak, and the mean is rounded down to whole
    // kilobytes.
    std::printf("  peak memory per node (max RSS): median %ld KB, max %ld KB, mean %ld KB\n",
                peaks[peaks.size() / 2], peaks.back(), peak_sum / static_cast<long>(peaks.size()));
    // With an error code given, a failed removal does not throw, so the report still ends in a
    // normal exit.
    std::error_code ignore;
    std::filesystem::remove_all(dir, ignore);
    return 0;
}
