#include "host/node_socket/socket_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host::node_socket {

std::string default_console_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/quillo";
    return "/tmp/quillo-" + std::to_string(geteuid());
}

bool prepare_console_dir(const std::string& directory, std::string* why) {
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot create " + directory + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) {
        *why = "cannot look at " + directory + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = directory + " is not a folder";
        return false;
    }
    if (info.st_uid != geteuid()) {
        *why = directory + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        *why = directory + " is open to other users (it must be mode 0700)";
        return false;
    }
    return true;
}

std::string socket_path(const std::string& directory, int node) {
    return directory + "/node" + std::to_string(node) + ".sock";
}

std::vector<int> socket_nodes(const std::string& directory) {
    std::vector<int> nodes;
    DIR* folder = ::opendir(directory.c_str());
    if (!folder) return nodes;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, "node", 4) != 0) continue;
        char* end = nullptr;
        long node = std::strtol(name + 4, &end, 10);
        if (end == name + 4 || std::strcmp(end, ".sock") != 0 || node < 0 || node > 65535) continue;
        nodes.push_back(static_cast<int>(node));
    }
    ::closedir(folder);
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

int connect_socket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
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
    if (fd < 0) return errno == ECONNREFUSED ? SocketState::kStale : SocketState::kLive;
    ::close(fd);
    return SocketState::kLive;
}

bool peer_may_attach(uid_t peer, uid_t door_user) {
    return peer == door_user || peer == 0;
}

}  // namespace host::node_socket
