#include "host/host_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "pc/unique_fd.h"

namespace host {

bool append_host_log(const std::string& path, int node, const std::string& text) {
    pc::UniqueFd log(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!log) return false;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line = std::string(stamp) + " node " + (node > 0 ? std::to_string(node) : "-") + ": " + text;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    // The lock the door's append streams take: lines from many nodes never mix.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    while (fcntl(log.get(), F_OFD_SETLKW, &range) != 0)
        if (errno != EINTR) return false;
    bool written = ::write(log.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
    range.l_type = F_UNLCK;
    fcntl(log.get(), F_OFD_SETLK, &range);
    return written;
}

bool can_append(const std::string& path) {
    return static_cast<bool>(
        pc::UniqueFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)));
}

std::string dos_path_of(const pc::DriveMap& drives, const std::string& host_path) {
    std::error_code failure;
    std::filesystem::path absolute = std::filesystem::absolute(host_path, failure).lexically_normal();
    if (failure) return {};
    std::string file = absolute.string();
    int best = -1;
    size_t best_length = 0;
    for (int drive = 0; drive < 26; ++drive) {
        std::string root = drives.roots[static_cast<size_t>(drive)];
        if (root.empty()) continue;
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        std::string prefix = root == "/" ? "/" : root + "/";
        if (file.compare(0, prefix.size(), prefix) != 0) continue;
        if (best < 0 || prefix.size() > best_length) {
            best = drive;
            best_length = prefix.size();
        }
    }
    if (best < 0) return {};
    std::string dos = std::string(1, static_cast<char>('A' + best)) + ":\\";
    for (size_t i = best_length; i < file.size(); ++i) dos += file[i] == '/' ? '\\' : file[i];
    return dos;
}

}  // namespace host
