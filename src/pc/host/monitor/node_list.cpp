/*
 * Asks each node's console socket for its status and lays the answers out as a table. list_nodes()
 * finds the sockets in a folder and calls ask_status() on them one after another; a node that
 * gives no status stays in the list, marked as not live, and format_node_table() prints it with a
 * line of its own.
 */
#include "pc/host/monitor/node_list.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "pc/clock.h"
#include "pc/host/console/console_dir.h"

namespace pc::host::monitor {

std::optional<console::NodeStatus> ask_status(const std::string& path, int timeout_ms) {
    int fd = console::connect_socket(path);
    if (fd < 0) return std::nullopt;
    console::MessageReader reader;
    std::optional<console::NodeStatus> status;
    // One deadline covers the whole exchange, so a socket that keeps sending other messages cannot
    // stretch the wait.
    int64_t give_up = monotonic_ns() + static_cast<int64_t>(timeout_ms) * 1'000'000;
    while (!status) {
        int64_t left_ms = (give_up - monotonic_ns()) / 1'000'000;
        // The division drops fractions, so less than a millisecond left counts as time up.
        if (left_ms <= 0) break;
        pollfd wanted{fd, POLLIN, 0};
        // A timeout or an interrupting signal leads back to the deadline check above, which
        // decides whether to go on.
        if (::poll(&wanted, 1, static_cast<int>(left_ms)) <= 0) continue;
        char bytes[8192];
        ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        // 0 means the other side has closed, a negative result an error.
        if (n <= 0) break;
        reader.feed(bytes, static_cast<size_t>(n));
        // One read may bring several messages or only part of one, so all complete ones are taken
        // before reading again.
        while (auto message = reader.next()) {
            if (message->type == console::MessageType::kStatus)
                status = console::decode_status(message->body);
            if (status || message->type == console::MessageType::kRefused) break;
        }
        if (reader.broken()) break;
    }
    ::close(fd);
    return status;
}

std::vector<NodeEntry> list_nodes(const std::string& directory) {
    std::vector<NodeEntry> nodes;
    for (int node : console::socket_nodes(directory)) {
        NodeEntry entry;
        entry.node = node;
        // The waits add up: three silent nodes can hold the list for about 6 seconds.
        std::optional<console::NodeStatus> status = ask_status(console::socket_path(directory, node), 2000);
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
            const console::NodeStatus& status = entry.status;
            // The caller's name is padded or cut to 25 bytes, which keeps the columns after it in
            // line.
            std::snprintf(line, sizeof line, "%4d  %-25.25s %4d min %3d min  %s\n", entry.node,
                          status.caller.c_str(), status.minutes_online, status.minutes_left,
                          status.activity.empty() ? "starting" : status.activity.c_str());
        }
        table += line;
    }
    return table;
}

}  // namespace pc::host::monitor
