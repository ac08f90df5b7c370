/*
 * Names, lists and probes the Unix sockets that nodes keep in a per-user folder. socket_path
 * builds a name from the node number and a hash of the BBS folder, and socket_name_node parses
 * such names back, so the two must change together. The hash is taken over text, which is why
 * bbs_folder first reduces different spellings of one folder to a single path. Listing and
 * connecting do not look at the folder's owner or mode; check_folder and prepare_folder do that.
 */
#include "host/node_socket/socket_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host::node_socket {

namespace {

// Whether a path component holds the number as a whole number of its own:
// "node3", "3" and "temp03" hold 3; "node13" does not.
bool holds_number(const std::string& component, int number) {
    for (size_t at = 0; at < component.size();) {
        if (component[at] < '0' || component[at] > '9') {
            ++at;
            continue;
        }
        long value = 0;
        size_t end = at;
        // Stopping above 65535 keeps value from overflowing. The loop after it skips the rest of
        // the run: "9999993" stops at 99999, and without the skip its tail "93" would pass for a
        // number of its own.
        while (end < component.size() && component[end] >= '0' && component[end] <= '9' && value <= 65535)
            value = value * 10 + (component[end++] - '0');
        while (end < component.size() && component[end] >= '0' && component[end] <= '9') ++end;
        if (value == number) return true;
        at = end;
    }
    return false;
}

// FNV-1a: a short, stable name for a folder's path.
uint32_t path_hash(const std::string& path) {
    uint32_t hash = 2166136261u;
    for (char c : path) {
        // Without the cast, a byte above 7Fh would be sign-extended where char is signed and give
        // another hash.
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

std::string default_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to /tmp, where the effective uid keeps
    // users' folders apart.
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/quillo";
    return "/tmp/quillo-" + std::to_string(geteuid());
}

FolderState check_folder(const std::string& directory, std::string* why) {
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and the link test below could never
    // match.
    if (::lstat(directory.c_str(), &info) != 0) {
        int error = errno;
        *why = "cannot look at " + directory + ": " + std::strerror(error);
        // Only a path that is not there counts as missing; after another error, such as EACCES,
        // nothing is known about the folder.
        return error == ENOENT || error == ENOTDIR ? FolderState::kMissing : FolderState::kUnsafe;
    }
    if (S_ISLNK(info.st_mode)) {
        *why = directory + " is not a folder but a symbolic link";
        return FolderState::kUnsafe;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = directory + " is not a folder";
        return FolderState::kUnsafe;
    }
    if (info.st_uid != geteuid()) {
        *why = directory + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
        return FolderState::kUnsafe;
    }
    // The mask keeps the group and other bits: 0750 leaves 050 and is refused, 0700 leaves 0.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        *why = directory + " is open to other users (mode " + mode + "; it must be mode 0700)";
        return FolderState::kUnsafe;
    }
    return FolderState::kSafe;
}

bool prepare_folder(const std::string& directory, std::string* why) {
    // Only the last component is created, so the parent must exist. A folder already there is no
    // failure; check_folder judges it.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot create " + directory + ": " + std::strerror(errno);
        return false;
    }
    return check_folder(directory, why) == FolderState::kSafe;
}

std::string bbs_folder(const std::string& folder, int node, const std::string& current) {
    std::string whole = folder.empty() || folder[0] == '/' ? folder : current + "/" + folder;
    std::vector<std::string> components;
    for (size_t start = 0; start <= whole.size();) {
        size_t end = whole.find('/', start);
        if (end == std::string::npos) end = whole.size();
        std::string component = whole.substr(start, end - start);
        // Resolved on the text alone, without following links on disk; at the root it has no
        // effect.
        if (component == "..") {
            if (!components.empty()) components.pop_back();
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        start = end + 1;
    }
    // The deepest component holding the node number is cut with all below it: node 3 in
    // "/bbs/node3/drop" and node 4 in "/bbs/node4/drop" both give "/bbs", hence the same hash.
    // With no match the whole path stays.
    for (size_t index = components.size(); index-- > 0;) {
        if (holds_number(components[index], node)) {
            components.resize(index);
            break;
        }
    }
    std::string path;
    for (const std::string& component : components) path += "/" + component;
    return path.empty() ? "/" : path;
}

std::string socket_path(const std::string& directory, const std::string& bbs, int node) {
    char hash[9];
    // Zero-padded, because socket_name_node accepts a hash of exactly eight digits.
    std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(path_hash(bbs)));
    return directory + "/node" + std::to_string(node) + "-" + hash + ".sock";
}

std::optional<int> socket_name_node(const std::string& file_name, bool* hashed) {
    const char* name = file_name.c_str();
    // The digit test is needed because strtol would also take leading spaces or a sign.
    if (std::strncmp(name, "node", 4) != 0 || !std::isdigit(static_cast<unsigned char>(name[4])))
        return std::nullopt;
    char* number_end = nullptr;
    long node = std::strtol(name + 4, &number_end, 10);
    if (number_end == name + 4 || node < 0 || node > 65535) return std::nullopt;
    const char* end = number_end;
    const bool with_hash = *end == '-';
    if (with_hash) {
        const char* hash = ++end;
        while (std::isxdigit(static_cast<unsigned char>(*end))) ++end;
        if (end - hash != 8) return std::nullopt;
    }
    if (std::strcmp(end, ".sock") != 0) return std::nullopt;
    // Written only once the whole name has matched; on nullopt the caller's value is untouched.
    if (hashed) *hashed = with_hash;
    return static_cast<int>(node);
}

std::vector<SocketFile> socket_files(const std::string& directory) {
    std::vector<SocketFile> files;
    DIR* folder = ::opendir(directory.c_str());
    if (!folder) return files;
    while (const dirent* entry = ::readdir(folder)) {
        if (std::optional<int> node = socket_name_node(entry->d_name))
            files.push_back({*node, directory + "/" + entry->d_name});
    }
    ::closedir(folder);
    // readdir gives no useful order; comparing numbers puts node 2 before node 10, which names
    // alone would not.
    std::sort(files.begin(), files.end(), [](const SocketFile& a, const SocketFile& b) {
        return a.node != b.node ? a.node < b.node : a.path < b.path;
    });
    return files;
}

int connect_socket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused too, since the copy below includes the ending
    // NUL.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno, which probe_socket reads to tell a stale socket from a live
        // one.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

SocketState probe_socket(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return SocketState::kMissing;
    if (!S_ISSOCK(info.st_mode)) return SocketState::kNotASocket;
    int fd = connect_socket(path);
    // A refused connection means nobody listens on the file. Other failures count as live, so a
    // socket is not taken for abandoned on a doubtful answer.
    if (fd < 0) return errno == ECONNREFUSED ? SocketState::kStale : SocketState::kLive;
    ::close(fd);
    return SocketState::kLive;
}

bool peer_may_attach(uid_t peer, uid_t door_user) {
    return peer == door_user || peer == 0;
}

std::optional<uid_t> peer_user(int fd) {
    // The kernel fills these in from when the connection was set up; the peer sends nothing for
    // it.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return std::nullopt;
    return peer.uid;
}

}  // namespace host::node_socket
