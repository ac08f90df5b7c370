// Whether a caller's line speaks telnet: the --telnet setting, and the rule
// that decides it on a socket.
#pragma once

#include <cstddef>
#include <string>

namespace host {

enum class TelnetMode { kOff, kOn, kAuto };

// "on", "off" or "auto".
bool parse_telnet_mode(const std::string& text, TelnetMode* mode);

// Whether to speak telnet on descriptor fd: never on what is not a socket;
// with auto, only to a peer on the network (not loopback, not a local
// socket): a peer on this machine is a BBS bridge that speaks telnet itself.
bool telnet_wanted(TelnetMode mode, int fd);
// The auto rule on a peer address (sockaddr_in, sockaddr_in6 or other).
bool peer_is_local(const void* address, size_t length);

}  // namespace host
