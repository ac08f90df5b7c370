// What a node's monitor socket carries between the door and a monitor:
// messages of a type byte, a 32-bit little-endian length and that many bytes.
//
// Door to monitor: the node's status (first on every connection), the whole
// 80x25 screen with its cursor, a request to run the sysop's shell, the end
// of the call, a refusal. Monitor to door: BIOS key words, the shell's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/bios/screen.h"

namespace host::node_socket {

enum class MessageType : uint8_t {
    kStatus = 'N',     // NodeStatus
    kScreen = 'F',     // the screen's cells and cursor
    kRunShell = 'R',   // the directory the shell starts in
    kCallEnded = 'E',  // CallEnd
    kRefused = 'D',    // why, as text; the door closes the connection
    kKeys = 'K',       // little-endian key words
    kShellDone = 'r',  // the shell's exit status, 32-bit
};

constexpr size_t kHeaderBytes = 5;
constexpr size_t kMaxMessageBytes = size_t{64} * 1024;  // far above the largest (a screen)

struct NodeStatus {
    int node = 0;
    int pid = 0;
    int minutes_online = 0;
    int minutes_left = 0;
    std::string caller;
    std::string activity;
    std::string bbs;  // the BBS folder the door serves (see bbs_folder)
};

struct CallEnd {
    int exit_code = 0;
    std::string how;
};

struct Message {
    MessageType type;
    std::string body;
};

// A whole message: header and body.
std::string encode(MessageType type, const std::string& body);

std::string encode_status(const NodeStatus& status);
std::optional<NodeStatus> decode_status(const std::string& body);
std::string encode_screen(const pc::Screen& screen);
// Copies cells and cursor into *screen and bumps its generation.
bool decode_screen(const std::string& body, pc::Screen* screen);
std::string encode_call_end(const CallEnd& end);
std::optional<CallEnd> decode_call_end(const std::string& body);
std::string encode_int(int32_t value);
std::optional<int32_t> decode_int(const std::string& body);

// Collects bytes as they arrive and hands out whole messages.
class MessageReader {
public:
    void feed(const char* bytes, size_t count) { m_buffer.append(bytes, count); }
    // The next whole message, if one has arrived. A length beyond
    // kMaxMessageBytes makes the stream unusable: broken() from then on.
    std::optional<Message> next();
    bool broken() const { return m_broken; }

private:
    std::string m_buffer;
    size_t m_start = 0;
    bool m_broken = false;
};

}  // namespace host::node_socket
