// Where a node's console socket is: the folder (only the door's user may enter
// it) and the socket's name in it, node<N>.sock; and who may attach.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace host::node_socket {

// $XDG_RUNTIME_DIR/quillo when that is set, else /tmp/quillo-<uid>.
std::string default_console_dir();
// Creates the folder (mode 0700) if it is not there. False with *why when it
// is no folder, belongs to another user, or others may enter or write it.
bool prepare_console_dir(const std::string& directory, std::string* why);
std::string socket_path(const std::string& directory, int node);
// The node numbers of the node<N>.sock files in the folder, in order.
std::vector<int> socket_nodes(const std::string& directory);

enum class SocketState { kMissing, kStale, kLive, kNotASocket };
// Whether a door answers there: a connection refused is a socket left
// behind by a door that died.
SocketState probe_socket(const std::string& path);
// A connected, blocking descriptor, or -1 with errno set.
int connect_socket(const std::string& path);

// Only the door's own user, or root, may watch and steer it.
bool peer_may_attach(uid_t peer, uid_t door_user);

}  // namespace host::node_socket
