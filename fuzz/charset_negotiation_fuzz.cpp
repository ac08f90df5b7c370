// A caller's client and terminal answering --charset auto with anything: the
// telnet CHARSET and TTYPE negotiation and the cursor-position probe read
// whatever comes, in pieces cut anywhere. Whatever it decides, the door's
// output reaches the wire whole, in code page 437 or as its UTF-8, once; and
// after a client that has answered (CHARSET refused, the probe answered),
// plain text reaches the door as it was typed.
//
// The first byte chooses: even, the data is all the client says; odd, the
// client first refuses CHARSET and TTYPE and its terminal answers the probe
// as a UTF-8 one, and the data is what the caller types after.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/lines/open_line.h"
#include "host/lines/stream_line.h"

namespace {

const std::string kDoorOutput = "\x1b[2J\x1b[H\xc4\xb3 ok\r\n";  // a caller with graphics
const std::string kDoorOutputUtf8 = "\x1b[2J\x1b[H─│ ok\r\n";
const std::string kRefusals = "\xff\xfe\x2a\xff\xfc\x18";  // DONT CHARSET, WONT TTYPE
const std::string kReports = "\x1b[3;1R\x1b[3;1R";         // a UTF-8 terminal has not moved

void drain(int fd, std::string* wire) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        wire->append(buffer, static_cast<size_t>(n));
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool answered = data[0] & 1;
    const std::string client(reinterpret_cast<const char*>(data + 1), size - 1);

    int ends[2];
    quillo_fuzz::require(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "socketpair failed");
    const int peer = ends[1];
    const int line_fd = ends[0];
    host::LineOptions options(host::TelnetMode::kOn);
    options.charset = host::Charset::kAuto;
    std::string error;
    std::unique_ptr<host::StreamLine> line = host::open_fd_line(line_fd, options, &error);
    quillo_fuzz::require(line && line->speaks_telnet(), "the telnet line did not open");
    for (char c : kDoorOutput) line->send(static_cast<uint8_t>(c));
    line->flush();

    std::string wire;
    std::string door;
    // The client's bytes as they arrive, the line serviced until it has read them.
    auto arrive = [&](const char* bytes, size_t count) {
        quillo_fuzz::require(::send(peer, bytes, count, MSG_NOSIGNAL) == static_cast<ssize_t>(count),
                             "the peer could not send");
        while (line->connected() && quillo_fuzz::unread(line_fd) > 0) {
            line->service();
            door += quillo_fuzz::take_input(*line);
            drain(peer, &wire);
        }
        line->flush();
        drain(peer, &wire);
    };
    if (answered) {  // the answers, each after what it answers
        arrive(kRefusals.data(), kRefusals.size());
        arrive(kReports.data(), kReports.size());
        quillo_fuzz::require(!line->charset_pending() && line->speaks_utf8(),
                             "the answered probe did not settle");
    }
    for (size_t sent = 0; sent < client.size() && line->connected();) {
        size_t piece = std::min<size_t>(client.size() - sent, 1 + static_cast<uint8_t>(client[sent]) % 64);
        arrive(client.data() + sent, piece);
        sent += piece;
    }
    door += quillo_fuzz::take_input(*line);
    const bool connected = line->connected();
    line.reset();  // what is still held goes out now
    drain(peer, &wire);
    ::close(peer);

    if (connected)
        quillo_fuzz::require(count_of(wire, kDoorOutput) + count_of(wire, kDoorOutputUtf8) == 1,
                             "the door's output did not reach the wire whole and once");
    bool plain = std::all_of(client.begin(), client.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (answered && plain && connected)
        quillo_fuzz::require(door == client, "plain text after the answers did not reach the door as typed");
    return 0;
}
