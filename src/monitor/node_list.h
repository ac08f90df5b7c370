// The running nodes as their monitor sockets tell them: who is on, for how
// long, what the door is doing and which BBS it serves; a socket is trusted
// only when the door behind it runs as this user or root.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "host/node_socket/messages.h"

namespace monitor {

// What a node's socket answers when asked.
struct NodeAnswer {
    enum class Kind {
        kStatus,       // a door of this user's (or root's) told its status
        kNoDoor,       // nobody answers: a socket left behind by a door that died
        kNoAccess,     // a socket this user may not write to, so may not reach
        kNotASocket,   // a file of a socket's name that is none
        kUntrusted,    // a process of another user's answers there
        kSilent,       // connected, but nothing came in time
        kUnreachable,  // the connection failed otherwise
        kGone,         // the file went before it was asked: its door has just ended
    };
    Kind kind = Kind::kNoDoor;
    host::node_socket::NodeStatus status;  // kNoDoor: the BBS, when a live node of it names the socket
    std::string why;                       // what was found, whose the file is
    uid_t owner = 0;                       // the socket file's
    dev_t device = 0;
    ino_t inode = 0;
};

struct NodeEntry {
    int node = 0;
    std::string path;
    NodeAnswer answer;
    // A socket left behind of this user's, removed by the listing (no row).
    bool removed = false;
    bool live() const { return answer.kind == NodeAnswer::Kind::kStatus; }
};

// Whether the door at the other end of a connected socket may be trusted:
// this user's or root's. False with *why saying whose it is.
bool door_is_trusted(int fd, const std::string& path, std::string* why);
// Every node socket in the folder, asked for its status; by node number,
// then by BBS folder. A socket left behind by a door that died (killed with
// SIGKILL, which no door outlives to clean up) is removed when it is this
// user's, and told whose it is otherwise.
std::vector<NodeEntry> list_nodes(const std::string& directory);
// Removes a socket left behind: only the very file that was asked (moved
// aside first, and put back should it be another: a door that has just
// taken the path over). False with *why when it cannot be removed.
bool remove_left_behind(const NodeEntry& entry, std::string* why);
// The first status a node's socket sends, within timeout_ms.
NodeAnswer ask_node(const std::string& path, int timeout_ms);
// The table quillo monitor --list prints (removed sockets have no row).
std::string format_node_table(const std::vector<NodeEntry>& nodes);
// What the listing removed, a line each ("" for nothing).
std::string format_removed(const std::vector<NodeEntry>& nodes);

// Whether `given` names the BBS folder: the folder itself, or its last
// components ("sbbs" and "/sbbs" name /sbbs; "enigma-bbs/drop" names
// /opt/enigma-bbs/drop).
bool names_bbs(const std::string& given, const std::string& bbs);
// For each folder, the fewest last components that name it and none of the
// others (the whole folder when nothing shorter does).
std::vector<std::string> short_bbs_names(const std::vector<std::string>& folders);

}  // namespace monitor
