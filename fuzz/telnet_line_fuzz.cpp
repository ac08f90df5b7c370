// A caller's telnet client sending anything on a socket line: the line reads
// it through the telnet layer, answers on the wire, and hands the door its
// data. Bytes without IAC or CR are plain data and reach the door unchanged,
// but for LF: a peer that sends no telnet command is no telnet client, and
// its LF is Enter, a CR. The door's echo of what it got goes back out
// through the layer.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "host/lines/open_line.h"
#include "host/lines/stream_line.h"

namespace {

// Reads what the line put on the wire, so that it never fills the socket.
void drain(int fd) {
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int ends[2];
    quillo_fuzz::require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair failed");
    const int peer = ends[1];
    const int line_fd = ends[0];
    std::string error;
    std::unique_ptr<host::StreamLine> line = host::open_fd_line(line_fd, host::TelnetMode::kOn, &error);
    quillo_fuzz::require(line && line->speaks_telnet(), "the telnet line did not open");
    line->flush();

    // In pieces, as a client's packets come: a command may be cut anywhere.
    std::string door;
    size_t sent = 0;
    while (sent < size) {
        size_t piece = std::min<size_t>(size - sent, 1 + data[sent] % 64);
        quillo_fuzz::require(::send(peer, data + sent, piece, MSG_NOSIGNAL) == static_cast<ssize_t>(piece),
                             "the peer could not send");
        sent += piece;
        while (line->connected() && quillo_fuzz::unread(line_fd) > 0) {
            line->service();
            std::string got = quillo_fuzz::take_input(*line);
            for (char c : got) line->send(static_cast<uint8_t>(c));
            door += got;
            drain(peer);
        }
        line->flush();
        drain(peer);
        if (!line->connected()) break;
    }
    door += quillo_fuzz::take_input(*line);
    line.reset();
    ::close(peer);

    const auto* begin = reinterpret_cast<const char*>(data);
    bool plain = std::none_of(begin, begin + size, [](char c) { return c == '\xff' || c == '\r'; });
    if (plain) {
        std::string expected(begin, size);
        std::replace(expected.begin(), expected.end(), '\n', '\r');
        quillo_fuzz::require(door == expected, "plain data did not reach the door as sent");
    }
    return 0;
}
