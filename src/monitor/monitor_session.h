// One monitor attached to one node: the node's screen drawn with the local
// renderer, the sysop's keys sent as BIOS key words, the shell of F5 run
// here, until Ctrl-] detaches or the door ends.
#pragma once

#include <cstdint>
#include <string>

namespace monitor {

// The BIOS key word of Ctrl-], which detaches.
constexpr uint16_t kDetachKey = 0x1B1D;

// Attaches to the node's socket at path, drawing on the controlling terminal.
// Returns the exit code of quillo monitor; what happened is said on standard
// error once the terminal is back.
int attach_node(const std::string& path, int node);

}  // namespace monitor
