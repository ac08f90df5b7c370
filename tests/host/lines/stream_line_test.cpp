// Host lines over real descriptors: socket pairs, pipes, loopback TCP.
#include "host/lines/stream_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "host/lines/open_line.h"
#include "host/lines/socket_lines.h"
#include "host/signals.h"
#include "support/line_test_support.h"

namespace {

using namespace quillo_test;
using host::StreamLine;
using host::TelnetMode;

// Exercises host lines on real descriptors: what passes through unchanged, when output leaves, how
// a lost caller shows in the modem signals, and what happens when a line is destroyed. Most tests
// hold one end of a socket pair and give the other to this helper, which passes ownership to the
// line. Output sits in a batch until a flush, a service call, a full batch or the line's end, so
// tests call one of these before reading the far end. Later tests make and accept loopback TCP
// connections, then check how addresses and wiring names are parsed and refused.
std::unique_ptr<StreamLine> line_over(UniqueFd fd, TelnetMode telnet = TelnetMode::kOff) {
    std::string error;
    int number = fd.release();
    auto line = host::open_fd_line(number, telnet, &error);
    EXPECT_TRUE(line) << error;
    return line;
}

TEST(StreamLine, SocketPairCarriesBytesBothWaysUntouched) {
    FdPair pair = socket_pair();
    auto line = line_over(std::move(pair.first));
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->speaks_telnet()) << "a local socket is a bridge: no telnet on auto";
    pc::ModemLines lines = line->modem();
    // A socket has no such signals of its own; the line presents a connected caller as carrier,
    // ready and clear to send, with no ring.
    EXPECT_TRUE(lines.dcd && lines.cts && lines.dsr);
    EXPECT_FALSE(lines.ri);

    // The length is given because of the NUL inside: five letters, FFh, CR, LF, NUL and three
    // letters make twelve bytes.
    std::string out("hello\xff\r\n\0end", 12);
    send_text(*line, out);
    line->flush();
    EXPECT_EQ(read_exactly(pair.second.get(), out.size()), out);

    // The pair of FFh bytes must stay a pair and the NUL after CR must stay too; telnet decoding
    // would shorten both.
    std::string in("caller\xff\xff\r\0\r\n", 12);
    write_all(pair.second.get(), in);
    EXPECT_EQ(receive_exactly(*line, in.size()), in);
}

// Without telnet, Enter comes as CR, CR LF, CR NUL, or (a raw socket, netcat
// in a cooked terminal) LF alone: a LF not after a CR is the CR of Enter.
TEST(StreamLine, ABareLfIsEnterOnARawLine) {
    // The translation swaps a byte for a byte and drops none, so the length sent is also the
    // length to wait for.
    struct Case {
        const char* what;
        std::vector<std::string> reads;  // separate arrivals
        std::string door;
    } cases[] = {
        {"LF alone ends each line", {"first\nsecond\r"}, "first\rsecond\r"},
        {"CR LF and CR NUL stay as they are",
         {std::string("a\r\nb\r\0c\r", 8)},
         std::string("a\r\nb\r\0c\r", 8)},
        {"a CR LF split across reads", {"a\r", "\nb"}, "a\r\nb"},
        {"two LFs are two Enters", {"\n\n"}, "\r\r"},
    };
    for (const Case& c : cases) {
        FdPair pair = socket_pair();
        auto line = line_over(std::move(pair.first));
        ASSERT_TRUE(line);
        std::string door;
        for (const std::string& bytes : c.reads) {
            write_all(pair.second.get(), bytes);
            // Receiving before the next write keeps the arrivals apart, as a stream may otherwise
            // join them. For the split CR LF, the line has to remember that the previous read
            // ended in CR.
            door += receive_exactly(*line, bytes.size());
        }
        EXPECT_EQ(door, c.door) << c.what;
    }
}

TEST(StreamLine, OutputIsBatchedUntilFlushOrService) {
    FdPair pair = socket_pair();
    auto line = line_over(std::move(pair.first));
    ASSERT_TRUE(line);
    std::vector<pollfd> fds;
    line->add_pollfds(fds);
    ASSERT_EQ(fds.size(), 1u);
    // Asking for POLLOUT with nothing to send would make poll() return at once whenever the socket
    // has room.
    EXPECT_EQ(fds[0].events, POLLIN) << "no POLLOUT while nothing waits";

    send_text(*line, std::string(100, 'q'));
    EXPECT_EQ(read_ready(pair.second.get()), "") << "a byte at a time is not a system call at a time";
    EXPECT_EQ(line->output_pending(), 100u);
    // Emptied first, so that fds[0] is the entry just added and not the one from before.
    fds.clear();
    line->add_pollfds(fds);
    EXPECT_EQ(fds[0].events, POLLIN | POLLOUT);

    // Servicing is enough to send the batch; no flush is called here.
    line->service();
    char buffer[256];
    EXPECT_EQ(::recv(pair.second.get(), buffer, sizeof buffer, MSG_DONTWAIT), 100) << "one batch, one write";
    EXPECT_EQ(line->output_pending(), 0u);

    // Neither flush nor service follows: reaching kBatchBytes is what sends these.
    send_text(*line, std::string(StreamLine::kBatchBytes, 'b'));
    EXPECT_EQ(read_exactly(pair.second.get(), StreamLine::kBatchBytes).size(), StreamLine::kBatchBytes)
        << "a full batch goes out by itself";
}

// CTS is how the door learns that the line can take no more. The test fills the line until CTS
// drops, checks that nothing blocks, and then reads it all back.
TEST(StreamLine, FullSocketClearsCtsWithoutBlockingAndLosesNothing) {
    FdPair pair = socket_pair();
    int small = 4096;
    // Small buffers on both ends let the line fill after little output. They are set while the
    // test still owns the descriptor.
    setsockopt(pair.first.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair.second.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    auto line = line_over(std::move(pair.first));
    ASSERT_TRUE(line);

    // The peer reads nothing: the door sends while CTS says it may.
    std::string sent;
    // The 8 MiB limit ends the loop if CTS never drops, and the ASSERT after it reports that.
    while (line->modem().cts && sent.size() < (8u << 20)) {
        // The pattern repeats every 23 bytes, which does not divide the usual block sizes: losing
        // 4096 bytes would shift the letters by two, so a gap shows up in the comparison.
        auto byte = static_cast<char>('a' + sent.size() % 23);
        line->send(static_cast<uint8_t>(byte));
        sent += byte;
    }
    ASSERT_FALSE(line->modem().cts) << "CTS never cleared after " << sent.size() << " bytes";
    EXPECT_TRUE(line->modem().dcd);
    line->flush();
    EXPECT_FALSE(line->modem().cts) << "still full: flushing does not wait";

    // Once the peer reads, the line drains and CTS comes back.
    std::string received;
    // The condition itself empties the peer's end, which makes the room that the next service call
    // writes into.
    ASSERT_TRUE(service_until(*line, [&] {
        received += read_ready(pair.second.get());
        return received.size() == sent.size();
    }));
    // Compared inside EXPECT_TRUE so that a failure prints the message and not both long strings.
    EXPECT_TRUE(received == sent) << "bytes lost or reordered";
    EXPECT_TRUE(line->modem().cts);
}

// What a caller going away looks like on a line, several ways.
struct HangUp {
    // Becomes the last part of the test's name, so it has to consist of letters and digits.
    const char* name;
    const char* how;
    // A plain function pointer, so the lambdas in the table cannot capture anything. By the time
    // it runs, the first of the pair already belongs to the line.
    void (*act)(FdPair& pair);
};

// The first two act on the peer's end. The signals are raised in the test process itself and leave
// the socket open, so there the loss of carrier comes from the signal alone.
const HangUp kHangUps[] = {
    {"PeerCloses", "peer closes", [](FdPair& pair) { pair.second.reset(); }},
    {"EndOfFile", "peer shuts down writing (end of file)",
     [](FdPair& pair) { ::shutdown(pair.second.get(), SHUT_WR); }},
    {"Sighup", "SIGHUP", [](FdPair&) { raise(SIGHUP); }},
    {"Sigterm", "SIGTERM", [](FdPair&) { raise(SIGTERM); }},
};

// Without the handlers, SIGHUP and SIGTERM would by default end the test program. They are put
// back after each test so that later ones see normal signals.
class LineHangUp : public ::testing::TestWithParam<HangUp> {
protected:
    void SetUp() override { host::install_hangup_handlers(); }
    void TearDown() override { host::restore_hangup_handlers(); }
};

// The three bytes are written before the hang-up, and must still be readable after carrier has
// dropped.
TEST_P(LineHangUp, DropsCarrierAndKeepsWhatArrivedBefore) {
    FdPair pair = socket_pair();
    auto line = line_over(std::move(pair.first));
    ASSERT_TRUE(line);
    write_all(pair.second.get(), "bye");
    GetParam().act(pair);
    ASSERT_TRUE(service_until(*line, [&] { return !line->modem().dcd; })) << GetParam().how;
    pc::ModemLines lines = line->modem();
    EXPECT_FALSE(lines.dsr);
    EXPECT_TRUE(lines.cts) << "a door writing its goodbye must not wait on a dead line";
    EXPECT_EQ(receive_exactly(*line, 3), "bye");
    // Output to a caller who has gone must neither block nor end the process, and must not bring
    // carrier back.
    send_text(*line, "no one hears this");
    line->flush();
    line->service();
    EXPECT_FALSE(line->modem().dcd) << "carrier does not come back";
}

// Gives each way of hanging up its own named test, such as one ending in PeerCloses.
INSTANTIATE_TEST_SUITE_P(Ways, LineHangUp, ::testing::ValuesIn(kHangUps),
                         [](const ::testing::TestParamInfo<HangUp>& param) { return param.param.name; });

TEST(StreamLine, BrokenOutputPipeDropsCarrier) {
    FdPair input = pipe_pair();
    FdPair output = pipe_pair();
    std::string error;
    // The descriptors are lent with get() and not released, so the pipe pairs still close them.
    // The line is declared after the pairs and therefore goes first.
    auto line = host::open_stdio_line(TelnetMode::kOn, &error, input.first.get(), output.second.get());
    ASSERT_TRUE(line) << error;
    EXPECT_FALSE(line->speaks_telnet()) << "pipes never speak telnet";
    write_all(input.second.get(), "typed");
    EXPECT_EQ(receive_exactly(*line, 5), "typed");
    send_text(*line, "shown");
    line->flush();
    EXPECT_EQ(read_exactly(output.first.get(), 5), "shown");

    // The input pipe stays open, so it is the failed write that drops carrier. That write must
    // come back as an error instead of killing the process with SIGPIPE.
    output.first.reset();  // whoever read our output is gone: EPIPE
    send_text(*line, "lost");
    line->flush();
    EXPECT_FALSE(line->modem().dcd);
}

// File status flags belong to the open file, which other processes may share, so a line that left
// O_NONBLOCK set would change how they read and write too.
TEST(StreamLine, DescriptorFlagsAreRestoredWhenTheLineGoes) {
    FdPair input = pipe_pair();
    FdPair output = pipe_pair();
    // Taken before the line exists, to be compared with the flags once it has gone.
    int in_flags = fcntl(input.first.get(), F_GETFL);
    {
        std::string error;
        auto line = host::open_stdio_line(TelnetMode::kOff, &error, input.first.get(), output.second.get());
        ASSERT_TRUE(line) << error;
        EXPECT_TRUE(fcntl(input.first.get(), F_GETFL) & O_NONBLOCK);
        EXPECT_TRUE(fcntl(output.second.get(), F_GETFL) & O_NONBLOCK);
    }
    // The line was destroyed at the end of the block while both pipes are still open, so their
    // flags can be read here.
    EXPECT_EQ(fcntl(input.first.get(), F_GETFL), in_flags);
    EXPECT_FALSE(fcntl(output.second.get(), F_GETFL) & O_NONBLOCK);
}

TEST(StreamLine, LastOutputIsDrainedWhenTheLineGoes) {
    FdPair pair = socket_pair();
    auto line = line_over(std::move(pair.first));
    ASSERT_TRUE(line);
    send_text(*line, "goodbye, caller\r\n");
    // Nothing was flushed, so the destructor has to send the batched text before it closes the
    // socket.
    line.reset();
    // The text is 17 bytes; asking for 100 makes the read go on until the line's end is seen to be
    // closed.
    EXPECT_EQ(read_exactly(pair.second.get(), 100), "goodbye, caller\r\n") << "and then end of file";
}

// --- TCP on loopback ----------------------------------------------------------

UniqueFd connect_to(uint16_t port) {
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A failed connection returns an empty descriptor, which callers test for to see that they
    // were refused.
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) socket.reset();
    return socket;
}

// One thread can do both sides, because the kernel completes a connection to a listening socket
// before accept() is called.
TEST(TcpLine, ConnectsOutAndCarriesBytesBothWays) {
    TestListener server;
    std::string error;
    auto line =
        host::connect_tcp_line("tcp", "127.0.0.1", std::to_string(server.port), TelnetMode::kAuto, &error);
    ASSERT_TRUE(line) << error;
    UniqueFd peer = server.accept();
    ASSERT_TRUE(peer);
    EXPECT_FALSE(line->speaks_telnet()) << "a loopback peer is a bridge that speaks telnet itself";

    // A lone FFh goes through in both directions, where telnet would have doubled it on the wire.
    send_text(*line, "to the BBS \xff");
    line->flush();
    EXPECT_EQ(read_exactly(peer.get(), 12), "to the BBS \xff");
    write_all(peer.get(), "from the BBS \xff");
    EXPECT_EQ(receive_exactly(*line, 14), "from the BBS \xff");
}

TEST(TcpLine, ConnectErrorsSayWhy) {
    TestListener bound_only(false);  // bound, not listening: the connection is refused
    struct Case {
        std::string host, port, error;
    };
    for (const Case& c : {Case{"127.0.0.1", std::to_string(bound_only.port), "connection refused"},
                          Case{"not an address", "23", "cannot resolve 'not an address': "}}) {
        std::string error;
        EXPECT_FALSE(host::connect_tcp_line("tcp", c.host, c.port, TelnetMode::kOff, &error));
        // Just the start is compared, since the rest of the resolver's message depends on the
        // system.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    }
}

// Port 0 lets the system pick a free port, which port() then reports. An empty address listens on
// loopback and not on every interface.
TEST(TcpLine, ListensForOneCallerThenStopsListening) {
    std::string error;
    auto listener = host::TcpListener::open("", "0", &error);
    ASSERT_TRUE(listener) << error;
    EXPECT_EQ(listener->where(), "127.0.0.1:" + std::to_string(listener->port()));

    UniqueFd caller = connect_to(listener->port());
    ASSERT_TRUE(caller);
    auto line = listener->accept_caller("listen", TelnetMode::kOff, kPatienceMs, &error);
    ASSERT_TRUE(line) << error;
    // Once a caller has been taken the listening socket is closed, so a new connection finds
    // nobody there.
    EXPECT_FALSE(connect_to(listener->port())) << "a second caller is refused";

    write_all(caller.get(), "hi door");
    EXPECT_EQ(receive_exactly(*line, 7), "hi door");
    send_text(*line, "hi caller");
    line->flush();
    EXPECT_EQ(read_exactly(caller.get(), 9), "hi caller");
}

// Closing a TCP socket with unread input makes the system send a reset, which can destroy output
// still on its way. The line has to avoid that when it goes.
TEST(TcpLine, HangingUpWithInputUnreadStillDeliversTheLastWords) {
    std::string error;
    auto listener = host::TcpListener::open("127.0.0.1", "0", &error);
    ASSERT_TRUE(listener) << error;
    UniqueFd caller = connect_to(listener->port());
    auto line = listener->accept_caller("listen", TelnetMode::kOff, kPatienceMs, &error);
    ASSERT_TRUE(line) << error;
    // The caller types ahead; the bytes sit unread in the door's socket.
    write_all(caller.get(), "typed ahead, never read");
    std::vector<pollfd> fds;
    line->add_pollfds(fds);
    // Waits until the typed bytes have really reached the door's socket; otherwise the line might
    // close before there was anything unread.
    ASSERT_EQ(::poll(fds.data(), fds.size(), kPatienceMs), 1);
    std::string goodbye(20000, 'g');
    send_text(*line, goodbye);

    // The caller reads to the end and then closes, as a client does.
    std::string got;
    int last = -1;
    // Reading happens in its own thread, because destroying the line may have to wait for the
    // caller to take the 20000 bytes.
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(caller.get(), buffer, sizeof buffer, 0)) > 0)
            got.append(buffer, static_cast<size_t>(n));
        // errno belongs to the thread, so it is saved here: 0 stands for an orderly end, any other
        // value for the error that broke the connection.
        last = n < 0 ? errno : 0;
        caller.reset();
    });
    line.reset();  // the door ends with the caller's bytes unread
    // The thread writes both got and last, so they may be read only after it has been joined.
    reader.join();
    EXPECT_EQ(last, 0) << "reset instead of an orderly end: " << host::error_text(last);
    EXPECT_EQ(got.size(), goodbye.size());
}

// Two failures: a wait of 20 ms in which nobody connects, and a port that another socket already
// listens on.
TEST(TcpLine, ListenErrors) {
    std::string error;
    auto listener = host::TcpListener::open("127.0.0.1", "0", &error);
    ASSERT_TRUE(listener);
    EXPECT_FALSE(listener->accept_caller("listen", TelnetMode::kOff, 20, &error));
    EXPECT_EQ(error, "no caller came");

    TestListener taken;
    EXPECT_FALSE(host::TcpListener::open("127.0.0.1", std::to_string(taken.port), &error));
    EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(taken.port) + ": address already in use");
}

// The signal arrives before the wait begins, so the handler must leave a mark that accept_caller()
// notices. The handlers have to be in place before raise(), or SIGTERM would end the test program.
TEST(TcpLine, HangUpSignalEndsTheWaitForACaller) {
    host::install_hangup_handlers();
    std::string error;
    auto listener = host::TcpListener::open("127.0.0.1", "0", &error);
    ASSERT_TRUE(listener);
    raise(SIGTERM);
    EXPECT_FALSE(listener->accept_caller("listen", TelnetMode::kOff, -1, &error));
    // The text differs from the one for a wait that ran out, so the two endings can be told apart.
    EXPECT_EQ(error, "the wait for a caller was ended by a hang-up signal");
    host::restore_hangup_handlers();
}

// A bare port passes only where the host may be left out: 2323 is accepted in one case and refused
// in the other. Brackets around an IPv6 address are removed, and 99999 is refused because ports
// end at 65535.
TEST(SplitHostPort, Forms) {
    struct Case {
        std::string text;
        bool host_optional;
        bool ok;
        std::string host, port;
    };
    for (const Case& c :
         {Case{"bbs.example:23", false, true, "bbs.example", "23"},
          Case{"[::1]:2323", false, true, "::1", "2323"}, Case{"2323", true, true, "", "2323"},
          Case{"0.0.0.0:23", true, true, "0.0.0.0", "23"}, Case{"2323", false, false, "", ""},
          Case{"host:", false, false, "", ""}, Case{"host:99999", false, false, "", ""},
          Case{"[::1]2323", false, false, "", ""}, Case{":23", false, false, "", ""}}) {
        std::string host, port, error;
        EXPECT_EQ(host::split_host_port(c.text, c.host_optional, &host, &port, &error), c.ok) << c.text;
        // The host and port are checked only after success; after a refusal, the message must
        // quote the text that was given.
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
}

// Each wiring fails while being parsed or opened, so no caller or real device is needed. /dev/null
// does open, but is turned down for not being a terminal, and 70000 is beyond the highest port.
TEST(OpenLine, WiringErrorsSayWhatIsWrong) {
    struct Case {
        const char* wiring;
        const char* error;
    };
    for (const Case& c :
         {Case{"serial:/nonexistent/ttyS0", "no such file or directory"},
          Case{"serial:/dev/null", "not a terminal device"}, Case{"fd:987", "descriptor 987 is not open"},
          Case{"fd:three", "fd: wants a descriptor number, as in fd:3"},
          Case{"modem:/dev/ttyS0", "unknown wiring"}, Case{"tcp:nohost", "'nohost' wants HOST:PORT"},
          Case{"listen:70000", "'70000' wants [ADDRESS:]PORT with a port number"}}) {
        std::string error;
        EXPECT_FALSE(host::open_line(c.wiring, TelnetMode::kAuto, nullptr, &error)) << c.wiring;
        // Compares as much of the message as the table gives, leaving any further detail free.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.wiring;
    }
}

}  // namespace
