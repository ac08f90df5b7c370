// Real descriptors for line tests: socket pairs, pipes, pseudo-terminals,
// and waiting for bytes with a deadline (a deadline bounds a failing test;
// no passing test depends on how long anything takes).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/descriptors.h"
#include "host/lines/stream_line.h"

namespace quillo_test {

using pc::UniqueFd;

constexpr int kPatienceMs = 10000;

struct FdPair {
    UniqueFd first;
    UniqueFd second;
};
FdPair socket_pair();
FdPair pipe_pair();  // first: read end

// A pseudo-terminal: the master kept here, the slave by its path.
struct Pty {
    UniqueFd master;
    std::string slave_path;
};
Pty open_pty();

// A listening socket of the test's own, on a free loopback port; bound only
// (connections refused) when not listening.
struct TestListener {
    UniqueFd socket;
    uint16_t port = 0;
    explicit TestListener(bool listening = true);
    UniqueFd accept();
};

void write_all(int fd, std::string_view bytes);
// Reads until `count` bytes have come (or the deadline passes).
std::string read_exactly(int fd, size_t count, int timeout_ms = kPatienceMs);
// Reads until `needle` has come (or the deadline passes); returns all read.
std::string read_until(int fd, std::string_view needle, int timeout_ms = kPatienceMs);
// What can be read right now without waiting.
std::string read_ready(int fd);

// Services the line, sleeping on its descriptors between rounds, until
// done() holds; false if the deadline passed first.
bool service_until(host::StreamLine& line, const std::function<bool()>& done, int timeout_ms = kPatienceMs);
// Everything the line holds for the door now.
std::string take_input(pc::Line& line);
// Services the line until the door has `count` bytes, and returns them.
std::string receive_exactly(host::StreamLine& line, size_t count);
void send_text(pc::Line& line, std::string_view text);

}  // namespace quillo_test
