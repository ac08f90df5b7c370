#include "monitor/node_list.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "host/node_socket/socket_folder.h"
#include "pc/clock.h"

namespace monitor {

std::optional<host::node_socket::NodeStatus> ask_status(const std::string& path, int timeout_ms) {
    int fd = host::node_socket::connect_socket(path);
    if (fd < 0) return std::nullopt;
    host::node_socket::MessageReader reader;
    std::optional<host::node_socket::NodeStatus> status;
    int64_t give_up = pc::monotonic_ns() + static_cast<int64_t>(timeout_ms) * 1'000'000;
    while (!status) {
        int64_t left_ms = (give_up - pc::monotonic_ns()) / 1'000'000;
        if (left_ms <= 0) break;
        pollfd wanted{fd, POLLIN, 0};
        if (::poll(&wanted, 1, static_cast<int>(left_ms)) <= 0) continue;
        char bytes[8192];
        ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n <= 0) break;
        reader.feed(bytes, static_cast<size_t>(n));
        while (auto message = reader.next()) {
            if (message->type == host::node_socket::MessageType::kStatus)
                status = host::node_socket::decode_status(message->body);
            if (status || message->type == host::node_socket::MessageType::kRefused) break;
        }
        if (reader.broken()) break;
    }
    ::close(fd);
    return status;
}

std::vector<NodeEntry> list_nodes(const std::string& directory) {
    std::vector<NodeEntry> nodes;
    for (int node : host::node_socket::socket_nodes(directory)) {
        NodeEntry entry;
        entry.node = node;
        std::optional<host::node_socket::NodeStatus> status =
            ask_status(host::node_socket::socket_path(directory, node), 2000);
        entry.live = status.has_value();
        if (status) entry.status = *status;
        nodes.push_back(entry);
    }
    return nodes;
}

std::string format_node_table(const std::vector<NodeEntry>& nodes) {
    std::string table = "NODE  CALLER                     ONLINE    LEFT  DOING\n";
    char line[256];
    for (const NodeEntry& entry : nodes) {
        if (!entry.live) {
            std::snprintf(line, sizeof line, "%4d  (no door answers: a socket left behind)\n", entry.node);
        } else {
            const host::node_socket::NodeStatus& status = entry.status;
            std::snprintf(line, sizeof line, "%4d  %-25.25s %4d min %3d min  %s\n", entry.node,
                          status.caller.c_str(), status.minutes_online, status.minutes_left,
                          status.activity.empty() ? "starting" : status.activity.c_str());
        }
        table += line;
    }
    return table;
}

}  // namespace monitor
