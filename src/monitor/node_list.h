// The running nodes as their console sockets tell them: who is on, for how
// long, what the door is doing and which BBS it serves; a socket is trusted
// only when the door behind it runs as this user or root.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/node_socket/messages.h"

namespace monitor {

// What a node's socket answers when asked.
struct NodeAnswer {
    enum class Kind {
        kStatus,     // a door of this user's (or root's) told its status
        kNoDoor,     // nobody answers: a socket left behind by a door that died
        kUntrusted,  // a process of another user's answers there
        kSilent,     // connected, but nothing came in time
    };
    Kind kind = Kind::kNoDoor;
    host::node_socket::NodeStatus status;
    std::string why;  // kUntrusted: what was found
};

struct NodeEntry {
    int node = 0;
    std::string path;
    NodeAnswer answer;
    bool live() const { return answer.kind == NodeAnswer::Kind::kStatus; }
};

// Whether the door at the other end of a connected socket may be trusted:
// this user's or root's. False with *why saying whose it is.
bool door_is_trusted(int fd, const std::string& path, std::string* why);
// Every node socket in the folder, asked for its status; by node number,
// then by BBS folder.
std::vector<NodeEntry> list_nodes(const std::string& directory);
// The first status a node's socket sends, within timeout_ms.
NodeAnswer ask_node(const std::string& path, int timeout_ms);
// The table quillo monitor --list prints.
std::string format_node_table(const std::vector<NodeEntry>& nodes);

// Whether `given` names the BBS folder: the folder itself, or its last
// components ("sbbs" and "/sbbs" name /sbbs; "enigma-bbs/drop" names
// /opt/enigma-bbs/drop).
bool names_bbs(const std::string& given, const std::string& bbs);
// For each folder, the fewest last components that name it and none of the
// others (the whole folder when nothing shorter does).
std::vector<std::string> short_bbs_names(const std::vector<std::string>& folders);

}  // namespace monitor
