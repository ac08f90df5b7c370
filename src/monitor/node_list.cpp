#include "monitor/node_list.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/node_socket/socket_folder.h"
#include "pc/clock.h"

namespace monitor {

namespace {

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The folder's last `count` components ("" when it has fewer).
std::string last_components(const std::string& folder, size_t count) {
    size_t start = folder.size();
    for (size_t taken = 0; taken < count; ++taken) {
        size_t slash = start == 0 ? std::string::npos : folder.rfind('/', start - 1);
        if (slash == std::string::npos) return "";
        start = slash;
    }
    return start + 1 <= folder.size() ? folder.substr(start + 1) : "";
}

}  // namespace

bool door_is_trusted(int fd, const std::string& path, std::string* why) {
    std::optional<uid_t> peer = host::node_socket::peer_user(fd);
    if (!peer) {
        *why = "cannot tell who serves " + path + ": " + std::strerror(errno);
        return false;
    }
    if (host::node_socket::peer_may_attach(*peer, geteuid())) return true;
    *why = path + " is served by uid " + std::to_string(*peer) + ", neither you (uid " +
           std::to_string(geteuid()) + ") nor root";
    return false;
}

NodeAnswer ask_node(const std::string& path, int timeout_ms) {
    NodeAnswer answer;
    int fd = host::node_socket::connect_socket(path);
    if (fd < 0) return answer;  // kNoDoor
    if (!door_is_trusted(fd, path, &answer.why)) {
        ::close(fd);
        answer.kind = NodeAnswer::Kind::kUntrusted;
        return answer;
    }
    answer.kind = NodeAnswer::Kind::kSilent;
    host::node_socket::MessageReader reader;
    int64_t give_up = pc::monotonic_ns() + static_cast<int64_t>(timeout_ms) * 1'000'000;
    bool done = false;
    while (!done) {
        int64_t left_ms = (give_up - pc::monotonic_ns()) / 1'000'000;
        if (left_ms <= 0) break;
        pollfd wanted{fd, POLLIN, 0};
        if (::poll(&wanted, 1, static_cast<int>(left_ms)) <= 0) continue;
        char bytes[8192];
        ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n <= 0) break;
        reader.feed(bytes, static_cast<size_t>(n));
        while (auto message = reader.next()) {
            if (message->type == host::node_socket::MessageType::kStatus) {
                if (auto status = host::node_socket::decode_status(message->body)) {
                    answer.status = *status;
                    answer.kind = NodeAnswer::Kind::kStatus;
                }
            }
            if (answer.kind == NodeAnswer::Kind::kStatus ||
                message->type == host::node_socket::MessageType::kRefused) {
                done = true;
                break;
            }
        }
        if (reader.broken()) break;
    }
    ::close(fd);
    return answer;
}

std::vector<NodeEntry> list_nodes(const std::string& directory) {
    std::vector<NodeEntry> nodes;
    for (const host::node_socket::SocketFile& file : host::node_socket::socket_files(directory)) {
        NodeEntry entry;
        entry.node = file.node;
        entry.path = file.path;
        entry.answer = ask_node(file.path, 2000);
        nodes.push_back(entry);
    }
    // By node, and a node number of several BBSes by their folders.
    std::stable_sort(nodes.begin(), nodes.end(), [](const NodeEntry& a, const NodeEntry& b) {
        return a.node != b.node ? a.node < b.node : a.answer.status.bbs < b.answer.status.bbs;
    });
    return nodes;
}

std::string format_node_table(const std::vector<NodeEntry>& nodes) {
    std::string table = "NODE  CALLER                     ONLINE    LEFT  DOING          BBS\n";
    char line[512];
    for (const NodeEntry& entry : nodes) {
        const host::node_socket::NodeStatus& status = entry.answer.status;
        switch (entry.answer.kind) {
            case NodeAnswer::Kind::kStatus:
                std::snprintf(line, sizeof line, "%4d  %-25.25s %4d min %3d min  %-13s  %s", entry.node,
                              status.caller.c_str(), status.minutes_online, status.minutes_left,
                              status.activity.empty() ? "starting" : status.activity.c_str(),
                              status.bbs.c_str());
                break;
            case NodeAnswer::Kind::kNoDoor:
                std::snprintf(line, sizeof line, "%4d  (no door answers: a socket left behind)", entry.node);
                break;
            case NodeAnswer::Kind::kUntrusted:
                std::snprintf(line, sizeof line, "%4d  (not trusted: %s)", entry.node,
                              entry.answer.why.c_str());
                break;
            case NodeAnswer::Kind::kSilent:
                std::snprintf(line, sizeof line, "%4d  (its door does not answer)", entry.node);
                break;
        }
        std::string row = line;
        while (!row.empty() && row.back() == ' ') row.pop_back();
        table += row + "\n";
    }
    return table;
}

bool names_bbs(const std::string& given, const std::string& bbs) {
    std::string name = without_trailing_slashes(given);
    if (name.empty()) return false;
    if (name[0] == '/') return name == bbs;
    return bbs.size() > name.size() && bbs.compare(bbs.size() - name.size(), name.size(), name) == 0 &&
           bbs[bbs.size() - name.size() - 1] == '/';
}

std::vector<std::string> short_bbs_names(const std::vector<std::string>& folders) {
    std::vector<std::string> names;
    for (size_t index = 0; index < folders.size(); ++index) {
        std::string chosen = folders[index];
        for (size_t count = 1;; ++count) {
            std::string candidate = last_components(folders[index], count);
            if (candidate.empty()) break;
            bool unique = true;
            for (size_t other = 0; other < folders.size(); ++other)
                if (folders[other] != folders[index] && names_bbs(candidate, folders[other])) unique = false;
            if (unique) {
                chosen = candidate;
                break;
            }
        }
        names.push_back(chosen);
    }
    return names;
}

}  // namespace monitor
