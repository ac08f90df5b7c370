#include "pc/dos/open_checks.h"

#include <unistd.h>

#include <climits>

namespace pc {

namespace {

// As many links as the host's kernel follows on one path before it gives up
// (ELOOP): past that, the open itself fails.
constexpr int kMostLinks = 40;

std::string link_target(const std::string& link) {
    std::string target(PATH_MAX, '\0');
    ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0) return {};
    target.resize(static_cast<size_t>(length));
    return target;
}

// Walks the path name by name from the root; each name that is a link is
// judged by the folder it stands in, and what it leads to is walked too.
std::string check_links(const std::string& path, bool follow_last, int* links_left, bool* ends_in_link) {
    std::string reached = path.empty() || path.front() != '/' ? "." : "";
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end == start) {
            start = end + 1;
            continue;
        }
        const bool last = path.find_first_not_of('/', end) == std::string::npos;
        const std::string folder = reached.empty() ? "/" : reached;
        reached.push_back('/');
        reached.append(path, start, end - start);
        start = end + 1;

        struct stat entry {};
        if (::lstat(reached.c_str(), &entry) != 0) return {};  // not there: the call itself tells
        if (!S_ISLNK(entry.st_mode)) continue;
        if (last && !follow_last) return {};
        struct stat holder {};
        if (::stat(folder.c_str(), &holder) != 0) return {};
        const bool others_may_write = (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (others_may_write && entry.st_uid != ::geteuid() && entry.st_uid != holder.st_uid) {
            std::string why = reached;
            why.append(" is a link another user (uid ")
                .append(std::to_string(entry.st_uid))
                .append(") made in ");
            return why.append(folder).append(", a folder others may write: not followed");
        }
        if (--*links_left < 0) return {};  // the open fails on so many links itself
        std::string target = link_target(reached);
        if (target.empty()) return {};
        if (target.front() != '/') target.insert(0, folder + "/");
        std::string why = check_links(target, true, links_left, nullptr);
        if (!why.empty()) return why;
        if (last && ends_in_link != nullptr) *ends_in_link = true;
    }
    return {};
}

}  // namespace

PathCheck check_path(const std::string& host_path, bool follow_last) {
    PathCheck result;
    int links_left = kMostLinks;
    result.refusal = check_links(host_path, follow_last, &links_left, &result.ends_in_link);
    return result;
}

const char* file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

}  // namespace pc
