// The running nodes as their console sockets tell them: who is on, for how
// long, and what the door is doing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/node_socket/messages.h"

namespace monitor {

struct NodeEntry {
    int node = 0;
    bool live = false;  // false: a socket left behind by a door that died
    host::node_socket::NodeStatus status;
};

// Every node<N>.sock in the folder, asked for its status.
std::vector<NodeEntry> list_nodes(const std::string& directory);
// The first status a node's socket sends, within timeout_ms; nullopt for a
// socket that cannot be reached or says nothing.
std::optional<host::node_socket::NodeStatus> ask_status(const std::string& path, int timeout_ms);
// The table quillo monitor --list prints.
std::string format_node_table(const std::vector<NodeEntry>& nodes);

}  // namespace monitor
