#include "host/host_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "host/descriptors.h"
#include "pc/unique_fd.h"

namespace host {

namespace {
// How long the host asks for the log's lock before it gives the line up: a
// node's door holds it for one write.
constexpr int kLockAttempts = 200;
constexpr useconds_t kLockRetryUs = 5'000;

// What a file that is no regular file is, for the message.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The log opened for appending without waiting on anything: O_NONBLOCK, so a
// FIFO with no reader fails at once instead of blocking; then only a regular
// file is kept.
pc::UniqueFd open_log(const std::string& path, std::string* why) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *why = std::string("is ") + kind_of(info.st_mode) + ", not a regular file";
        return pc::UniqueFd();
    }
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *why =
            std::string(errno == ENOENT ? "cannot be made: " : "cannot be appended to: ") + error_text(errno);
        return pc::UniqueFd();
    }
    pc::UniqueFd log(fd);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = std::string("is ") + kind_of(info.st_mode) + ", not a regular file";
        return pc::UniqueFd();
    }
    return log;
}
}  // namespace

bool append_host_log(const std::string& path, int node, const std::string& text) {
    std::string why;
    pc::UniqueFd log = open_log(path, &why);
    if (!log) return false;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string prefix = "node " + (node > 0 ? std::to_string(node) : std::string("-")) + ": ";
    // A text that names its node already ("node 1: a monitor was turned
    // away", as standard error has it) is not given the prefix twice.
    const std::string event = text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
    std::string line = std::string(stamp) + " " + prefix + event;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    // The lock the door's append streams take: lines from many nodes never
    // mix. It is asked for again for a moment, never waited on for good.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    int attempts = 0;
    while (fcntl(log.get(), F_OFD_SETLK, &range) != 0) {
        if (errno != EINTR && errno != EAGAIN && errno != EACCES) return false;
        if (++attempts >= kLockAttempts) return false;
        ::usleep(kLockRetryUs);
    }
    ssize_t put;
    do put = ::write(log.get(), line.data(), line.size());
    while (put < 0 && errno == EINTR);
    range.l_type = F_UNLCK;
    fcntl(log.get(), F_OFD_SETLK, &range);
    return put == static_cast<ssize_t>(line.size());
}

std::string log_target_problem(const std::string& path) {
    std::string why;
    open_log(path, &why);
    return why;
}

void system_log_start_up_failure(const std::string& text) {
    ::openlog("quillo", LOG_PID, LOG_USER);
    ::syslog(LOG_ERR, "start-up failed: %s", text.c_str());
    ::closelog();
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
