// The caller's line alone, in this process: what a byte costs on its way out
// (as the UART sends it: CTS asked, then one byte) and on its way in, over a
// socket pair, for a code page 437 and a UTF-8 caller with and without
// telnet. The peer's end is read and written in the same thread, so that a
// run under callgrind counts the line's instructions and the socket calls.
//
//   build/line_bench [megabytes, default 16] [setup 0-3, out|in: that one alone]
//   valgrind --tool=callgrind build/line_bench 1 0 out   (and 2 0 out: the
//   difference is one megabyte's instructions)
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/lines/open_line.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a display file sends: ASCII text with colour, and box drawing.
std::string display_text(size_t bytes) {
    const std::string line =
        "\x1b[1;33m\xc9\xcd\xcd\xbb line of a display file, in plain ASCII mostly \xb3\xc4\xc4\xc1\r\n";
    std::string text;
    while (text.size() < bytes) text += line;
    text.resize(bytes);
    return text;
}

// What a caller types: letters, Enter, now and then an accented one.
std::string typed_text(size_t bytes, bool utf8) {
    const std::string line =
        utf8 ? "a comment line, caf\xc3\xa9 and na\xc3\xafve\r" : "a comment line, caf\x82\r";
    std::string text;
    while (text.size() < bytes) text += line;
    text.resize(bytes);
    return text;
}

void drain(int fd) {
    char buffer[65536];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

struct Setup {
    const char* name;
    host::TelnetMode telnet;
    host::Charset charset;
};

struct Line {
    std::unique_ptr<host::StreamLine> line;
    int peer = -1;
    explicit Line(const Setup& setup) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::exit(2);
        peer = ends[1];
        host::LineOptions options(setup.telnet);
        options.charset = setup.charset;
        std::string error;
        line = host::open_fd_line(ends[0], options, &error);
        if (!line) {
            std::fprintf(stderr, "line_bench: %s\n", error.c_str());
            std::exit(2);
        }
        if (setup.telnet == host::TelnetMode::kOn) {
            // A client that agrees to binary both ways, as most do.
            const std::string agrees("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03\xff\xfd\x00\xff\xfb\x00", 15);
            (void)!::write(peer, agrees.data(), agrees.size());
            line->service();
        }
        line->flush();
        drain(peer);
    }
    ~Line() {
        line.reset();
        ::close(peer);
    }
};

double send_ns_per_byte(const Setup& setup, const std::string& text) {
    Line l(setup);
    auto start = Clock::now();
    for (char c : text) {
        while (!l.line->modem().cts) {
            drain(l.peer);
            l.line->service();
        }
        l.line->send(static_cast<uint8_t>(c));
    }
    l.line->flush();
    drain(l.peer);
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
           static_cast<double>(text.size());
}

double receive_ns_per_byte(const Setup& setup, const std::string& text) {
    Line l(setup);
    size_t sent = 0;
    size_t taken = 0;
    uint8_t buffer[16];  // the UART takes what its FIFO holds
    auto start = Clock::now();
    while (sent < text.size()) {
        size_t piece = std::min<size_t>(4096, text.size() - sent);
        ssize_t n = ::send(l.peer, text.data() + sent, piece, MSG_DONTWAIT);
        if (n > 0) sent += static_cast<size_t>(n);
        l.line->service();
        while (size_t got = l.line->receive(buffer, sizeof buffer)) taken += got;
    }
    l.line->service();
    while (size_t got = l.line->receive(buffer, sizeof buffer)) taken += got;
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (taken == 0) std::exit(3);
    return ns / static_cast<double>(text.size());
}

}  // namespace

int main(int argc, char* argv[]) {
    size_t megabytes = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 16;
    const size_t bytes = megabytes * 1024 * 1024;
    const std::string display = display_text(bytes);
    const Setup setups[] = {
        {"code page 437, telnet", host::TelnetMode::kOn, host::Charset::kCp437},
        {"UTF-8, telnet", host::TelnetMode::kOn, host::Charset::kUtf8},
        {"code page 437, no telnet", host::TelnetMode::kOff, host::Charset::kCp437},
        {"UTF-8, no telnet", host::TelnetMode::kOff, host::Charset::kUtf8},
    };
    if (argc > 3) {  // one setup, one way: for callgrind
        const Setup& setup = setups[std::atoi(argv[2]) % 4];
        if (std::string(argv[3]) == "out")
            send_ns_per_byte(setup, display);
        else
            receive_ns_per_byte(setup, typed_text(bytes, setup.charset == host::Charset::kUtf8));
        return 0;
    }
    std::printf("the caller's line alone over a socket pair, %zu MB each way\n", megabytes);
    std::printf("  %-26s %14s %14s\n", "", "out ns/byte", "in ns/byte");
    for (const Setup& setup : setups) {
        const std::string typed = typed_text(bytes, setup.charset == host::Charset::kUtf8);
        double out = send_ns_per_byte(setup, display);
        double in = receive_ns_per_byte(setup, typed);
        std::printf("  %-26s %14.2f %14.2f\n", setup.name, out, in);
    }
    return 0;
}
