// Small helpers the benchmarks share: the example set-up, reading a
// descriptor until a text shows up, process figures from /proc.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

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
