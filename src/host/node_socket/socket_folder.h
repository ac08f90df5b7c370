// Where a node's monitor socket is: the folder (only the door's user may enter
// it), the socket's name in it, node<N>-<BBS>.sock; and who may attach.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace host::node_socket {

// $XDG_RUNTIME_DIR/quillo when that is set, else /tmp/quillo-<uid>.
std::string default_folder();

enum class FolderState { kSafe, kMissing, kUnsafe };
// Whether the folder is there and may be trusted: a folder (not a link to
// one) of this process's user that nobody else may enter. *why says what
// was found when it is not safe (or, when missing, why it cannot be seen).
FolderState check_folder(const std::string& directory, std::string* why);
// Creates the folder (mode 0700) if it is not there. False with *why when it
// is no folder, belongs to another user, or others may enter or write it.
bool prepare_folder(const std::string& directory, std::string* why);

// The BBS a door serves, as its nodes are told apart from another BBS's
// nodes of the same numbers: the folder of its drop files (or the door's
// own folder) as an absolute path, less the node's own part: the last
// component that holds the node number and what follows it
// (/sbbs/node3 -> /sbbs, /opt/enigma-bbs/drop/node3 -> /opt/enigma-bbs/drop,
// /home/wwiv/e/3/temp -> /home/wwiv/e). `current` is the folder a relative
// path starts from.
std::string bbs_folder(const std::string& folder, int node, const std::string& current);
// DIR/node<N>-<eight hex digits of the BBS folder>.sock
std::string socket_path(const std::string& directory, const std::string& bbs, int node);

// The node of a monitor socket's file name: node<N>-<eight hex digits>.sock,
// or node<N>.sock as an older door named it (*hashed false); nothing for
// any other name.
std::optional<int> socket_name_node(const std::string& name, bool* hashed = nullptr);

struct SocketFile {
    int node = 0;
    std::string path;
};
// The node<N>-<BBS>.sock files in the folder (node<N>.sock too, as an older
// door named them), by node number.
std::vector<SocketFile> socket_files(const std::string& directory);

enum class SocketState { kMissing, kStale, kLive, kNotASocket };
// Whether a door answers there: a connection refused is a socket left
// behind by a door that died.
SocketState probe_socket(const std::string& path);
// A connected, blocking descriptor, or -1 with errno set.
int connect_socket(const std::string& path);

// Only the door's own user, or root, may watch and steer it; and a monitor
// trusts only a door of its own user's, or root's.
bool peer_may_attach(uid_t peer, uid_t door_user);
// The user at the other end of a connected Unix socket.
std::optional<uid_t> peer_user(int fd);

}  // namespace host::node_socket
