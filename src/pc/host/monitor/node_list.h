// The running nodes as their console sockets tell them: who is on, for how
// long, and what the door is doing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pc/host/console/console_protocol.h"

namespace pc::host::monitor {

struct NodeEntry {
    int node = 0;
    bool live = false;  // false: a socket left behind by a door that died
    console::NodeStatus status;
};

// Every node<N>.sock in the folder, asked for its status.
std::vector<NodeEntry> list_nodes(const std::string& directory);
// The first status a node's socket sends, within timeout_ms; nullopt for a
// socket that cannot be reached or says nothing.
std::optional<console::NodeStatus> ask_status(const std::string& path, int timeout_ms);
// The table quillo monitor --list prints.
std::string format_node_table(const std::vector<NodeEntry>& nodes);

}  // namespace pc::host::monitor
