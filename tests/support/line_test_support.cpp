/*
 * Makes the socket pairs, pipes, pseudo-terminals and loopback listeners that line tests run over,
 * and moves bytes through them. The timed readers turn their timeout into one deadline shared by
 * all their polls. When it passes they return the bytes got so far instead of failing, so a caller
 * has to check the result. For a StreamLine, service_until runs the loop, and receive_exactly uses
 * it to gather what take_input drains after each round.
 */
#include "support/line_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "pc/clock.h"

namespace quillo_test {

namespace {
// As in the door itself (boot ignores it), a write to a vanished peer must
// come back as EPIPE rather than kill the test.
struct IgnoreSigpipe {
    IgnoreSigpipe() { signal(SIGPIPE, SIG_IGN); }
} ignore_sigpipe;

int64_t deadline_after(int timeout_ms) {
    return pc::monotonic_ns() + int64_t{timeout_ms} * 1'000'000;
}
// Rounds up to whole milliseconds: 1 ns left gives 1, and 1,500,000 ns give 2. Rounding down would
// hand poll a zero wait while time was still left.
int ms_until(int64_t deadline) {
    int64_t left = deadline - pc::monotonic_ns();
    return left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000);
}
}  // namespace

FdPair socket_pair() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

FdPair pipe_pair() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

Pty open_pty() {
    UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    // The slave side can be opened by its path only once the master has been unlocked, so this
    // comes before the path is handed out.
    if (!master || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0)
        throw std::runtime_error("posix_openpt");
    char path[128];
    if (ptsname_r(master.get(), path, sizeof path) != 0) throw std::runtime_error("ptsname_r");
    return {std::move(master), path};
}

void write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A full non-blocking descriptor is polled for up to 100 ms and then tried again, with no
        // overall deadline.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, 100);
            continue;
        }
        if (n <= 0) throw std::runtime_error("write failed");
        done += static_cast<size_t>(n);
    }
}

std::string read_exactly(int fd, size_t count, int timeout_ms) {
    std::string got;
    int64_t deadline = deadline_after(timeout_ms);
    while (got.size() < count) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, ms_until(deadline)) <= 0) break;
        char buffer[4096];
        // Never asks for more than is still missing, so later bytes stay in the descriptor for the
        // next reader: a count of 5000 asks for at most 4096, then 904.
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

std::string read_until(int fd, std::string_view needle, int timeout_ms) {
    std::string got;
    int64_t deadline = deadline_after(timeout_ms);
    // Searches all the text so far, so a needle split between two reads is found. Bytes that came
    // in the same read after the needle are returned too.
    while (got.find(needle) == std::string::npos) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, ms_until(deadline)) <= 0) break;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

std::string read_ready(int fd) {
    std::string got;
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        // A hang-up with nothing left to read sets no POLLIN and ends the loop here.
        if (::poll(&readable, 1, 0) <= 0 || !(readable.revents & POLLIN)) break;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

bool service_until(host::StreamLine& line, const std::function<bool()>& done, int timeout_ms) {
    int64_t deadline = deadline_after(timeout_ms);
    for (;;) {
        // Service comes first and the deadline last, so done() is asked at least once even with a
        // timeout of 0.
        line.service();
        if (done()) return true;
        if (pc::monotonic_ns() >= deadline) return false;
        std::vector<pollfd> fds;
        line.add_pollfds(fds);
        ::poll(fds.data(), fds.size(), std::min(ms_until(deadline), 50));
    }
}

std::string take_input(pc::Line& line) {
    std::string text;
    uint8_t buffer[256];
    while (size_t n = line.receive(buffer, sizeof buffer)) text.append(reinterpret_cast<char*>(buffer), n);
    return text;
}

std::string receive_exactly(host::StreamLine& line, size_t count) {
    std::string got;
    // The condition itself drains the line into got on each round. The result can be longer than
    // count, or shorter after a timeout.
    service_until(line, [&] {
        got += take_input(line);
        return got.size() >= count;
    });
    return got;
}

void send_text(pc::Line& line, std::string_view text) {
    for (char c : text) line.send(static_cast<uint8_t>(c));
}

TestListener::TestListener(bool listening) : socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    // The port stays 0, so the kernel picks a free one and getsockname reads it back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    if (listening) ::listen(socket.get(), 4);
}

UniqueFd TestListener::accept() {
    return UniqueFd(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

}  // namespace quillo_test
