// Small helpers the benchmarks share: the example set-up, loopback sockets,
// reading a descriptor until a text shows up, a door listening for the bench
// as its caller, process figures from /proc.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/real_process.h"

namespace bench {

inline std::string source_dir() {
    return QUILLO_SOURCE_DIR;
}
inline std::string default_quillo() {
    return QUILLO_BINARY;
}

// A fresh copy of examples/<name> under /tmp.
inline std::string fresh_copy_of_example(const std::string& name) {
    std::string pattern = "/tmp/quillo-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) std::exit(2);
    for (const auto& entry : std::filesystem::directory_iterator(source_dir() + "/examples/" + name))
        std::filesystem::copy(entry.path(), pattern + "/" + entry.path().filename().string());
    return pattern;
}

inline void write_text(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::exit(2);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// A comment.txt of about `megabytes` MB: the blocks of 1000 other callers as
// the door writes them, each with these lines, over and over.
inline void write_comment_log(const std::string& path, long megabytes,
                              const std::vector<std::string>& lines) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::exit(2);
    std::string blocks;
    for (int caller = 0; caller < 1000; ++caller) {
        blocks += "\r\n*******************************\r\n 12/01/26  10:00:00 \r\nSOME OTHER CALLER " +
                  std::to_string(caller) + "\r\n";
        for (const std::string& line : lines) blocks += line + "\r\n";
    }
    long target = megabytes * 1024 * 1024;
    for (long written = 0; written < target; written += static_cast<long>(blocks.size()))
        std::fwrite(blocks.data(), 1, blocks.size(), file);
    std::fclose(file);
}

inline double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline void write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Reads fd into *seen until it holds text; false after timeout_s or at end of file.
inline bool read_until(int fd, const std::string& text, std::string* seen, double timeout_s) {
    auto start = std::chrono::steady_clock::now();
    // Only the new bytes (and the text's length before them) are searched, so
    // reading a long output stays linear.
    size_t searched = 0;
    for (;;) {
        size_t from = searched > text.size() ? searched - text.size() : 0;
        if (seen->find(text, from) != std::string::npos) return true;
        searched = seen->size();
        double left_ms = timeout_s * 1000 - milliseconds_since(start);
        if (left_ms <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left_ms) + 1) <= 0) continue;
        char chunk[65536];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        seen->append(chunk, static_cast<size_t>(n));
    }
}

// Reads and drops whatever arrives for this long.
inline void drain_for(int fd, double seconds) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        double left_ms = seconds * 1000 - milliseconds_since(start);
        if (left_ms <= 0) return;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left_ms) + 1) <= 0) continue;
        char chunk[65536];
        if (::read(fd, chunk, sizeof chunk) <= 0) return;
    }
}

// Starts quillo with the local call of `dir` on a new 80x25 pseudo-terminal
// (TERM=xterm-256color); *master receives the terminal's other end.
inline pid_t start_on_pty(const std::string& quillo, const std::string& dir, int* master) {
    winsize size{25, 80, 0, 0};
    pid_t child = forkpty(master, nullptr, nullptr, &size);
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        execl(quillo.c_str(), quillo.c_str(), "QUILLO.CNF", static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

inline std::string read_file(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
        std::fclose(file);
    }
    return text;
}

// Replaces line `line` (1-based) of dir/DOOR.SYS.
inline void set_door_sys(const std::string& dir, int line, const std::string& text) {
    std::string path = dir + "/DOOR.SYS";
    std::string content = read_file(path);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = content.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(content.substr(start, end - start));
    // A file with fewer lines grows to the one replaced.
    if (lines.size() < static_cast<size_t>(line)) lines.resize(static_cast<size_t>(line));
    lines[static_cast<size_t>(line - 1)] = text;
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    write_text(path, out);
}

// A socket listening on a free loopback port, which *port receives.
inline int listening_socket(int* port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(s, 1) != 0) {
        std::perror("cannot listen on the loopback address");
        std::exit(1);
    }
    *port = ntohs(address.sin_port);
    return s;
}

// A loopback port nobody listens on now, for a door to listen on.
inline int free_port() {
    int port = quillo_test::free_port();
    if (port == 0) {
        std::perror("cannot find a free loopback port");
        std::exit(1);
    }
    return port;
}

// Connects to the loopback port, retrying while the door starts to listen,
// with Nagle off so that each key goes at once; -1 if nothing listens.
inline int connect_to(int port) {
    int s = quillo_test::connect_with_retry(port);
    if (s < 0) {
        std::fprintf(stderr, "cannot connect to port %d\n", port);
        return -1;
    }
    int yes = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return s;
}

// A door on COM1 listening for the bench as its caller, with `options`
// before the wiring. With on_terminal it runs with --terminal on a
// pseudo-terminal (the sysop's, drained by a thread, so that keys such as
// F10 can be pressed there); else --headless.
struct RemoteDoor {
    pid_t pid = -1;
    int caller = -1;
    int terminal = -1;
    std::thread drain;
    std::atomic<bool> stop{false};

    RemoteDoor(const std::string& dir, const std::vector<std::string>& options, bool on_terminal) {
        int port = free_port();
        if (on_terminal) {
            winsize size{25, 80, 0, 0};
            pid = forkpty(&terminal, nullptr, nullptr, &size);
        } else {
            pid = fork();
        }
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm-256color", 1);
            std::vector<std::string> args = {on_terminal ? "--terminal" : "--headless"};
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), {"--com1", "listen:127.0.0.1:" + std::to_string(port)});
            quillo_test::exec_quillo(args);
        }
        if (on_terminal)
            drain = std::thread([this] {
                while (!stop) drain_for(terminal, 0.05);
            });
        caller = connect_to(port);
        if (caller < 0) std::exit(1);
    }
    RemoteDoor(const RemoteDoor&) = delete;
    RemoteDoor& operator=(const RemoteDoor&) = delete;
    // Milliseconds from the caller's hang-up, now, to the door's exit.
    double hang_up_and_time_exit() {
        auto start = std::chrono::steady_clock::now();
        close(caller);
        caller = -1;
        waitpid(pid, nullptr, 0);
        pid = -1;
        return milliseconds_since(start);
    }
    ~RemoteDoor() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        stop = true;
        if (drain.joinable()) drain.join();
        if (caller >= 0) close(caller);
        if (terminal >= 0) close(terminal);
    }
};

// CPU time of a process to the nanosecond, as the scheduler counts it (the
// clock ticks of /proc/PID/stat would round a quiet door's share to nothing).
inline double cpu_seconds(pid_t pid) {
    std::string text = read_file("/proc/" + std::to_string(pid) + "/schedstat");
    return static_cast<double>(std::strtoull(text.c_str(), nullptr, 10)) / 1e9;
}

inline long peak_memory_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// What a process's resident memory is made of now, from /proc/PID/smaps:
// per part (the program, each shared library, heap, stack, other anonymous
// memory), largest first, the resident kB and how much of it is the
// process's own (private: what another node would not share).
inline std::string memory_makeup(pid_t pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    struct Figures {
        long rss = 0, own = 0;
    };
    std::map<std::string, Figures> parts;
    std::string line, part = "anonymous";
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first.find('-') != std::string::npos && first.find(':') == std::string::npos) {
            std::string perms, offset, device, inode, path;
            fields >> perms >> offset >> device >> inode;
            std::getline(fields >> std::ws, path);
            if (path.empty()) {
                part = "anonymous (heap blocks, buffers)";
            } else if (path[0] == '[') {
                part = path;
            } else {
                part = path.substr(path.rfind('/') + 1);
                size_t so = part.find(".so");
                if (so != std::string::npos) part = part.substr(0, so) + " (shared library)";
            }
        } else {
            long value = 0;
            fields >> value;
            if (first == "Rss:") parts[part].rss += value;
            if (first == "Private_Clean:" || first == "Private_Dirty:") parts[part].own += value;
        }
    }
    std::multimap<long, std::pair<std::string, Figures>, std::greater<long>> ordered;
    Figures total;
    for (const auto& [name, figures] : parts) {
        if (figures.rss == 0) continue;
        ordered.emplace(figures.rss, std::make_pair(name, figures));
        total.rss += figures.rss;
        total.own += figures.own;
    }
    std::string out;
    char text[160];
    std::snprintf(text, sizeof text, "      %-40s %8s %8s\n", "", "resident", "own");
    out += text;
    for (const auto& [rss, entry] : ordered) {
        std::snprintf(text, sizeof text, "      %-40s %5ld kB %5ld kB\n", entry.first.c_str(), rss,
                      entry.second.own);
        out += text;
    }
    std::snprintf(text, sizeof text, "      %-40s %5ld kB %5ld kB\n", "in all", total.rss, total.own);
    return out + text;
}

}  // namespace bench
