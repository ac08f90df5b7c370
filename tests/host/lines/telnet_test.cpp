// Telnet on a socket line, checked byte for byte by a peer written here.
#include "host/lines/telnet_mode.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "host/lines/charset_auto.h"
#include "host/lines/open_line.h"
#include "support/line_test_support.h"
#include "support/step_clock.h"

namespace {

using namespace quillo_test;
using host::Charset;
using host::LineOptions;
using host::StreamLine;
using host::TelnetMode;

// Telnet's bytes, spelled out.
constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb';
// BINARY is a zero byte, so strings holding it must be built with a known length; a plain literal
// would end there.
constexpr char BINARY = '\x00', ECHO_ = '\x01', SGA = '\x03', TTYPE = '\x18', NAWS = '\x1f';

// The initializer list makes a string of exactly three characters, so a zero option byte is kept.
std::string cmd(char verb, char option) {
    return {IAC, verb, option};
}

// Five commands, 15 bytes, compared in this order. The line offers to echo and to leave out
// go-ahead, which puts a client into character-at-a-time mode, and it asks for binary in each
// direction separately.
const std::string kOpening =
    cmd(WILL, ECHO_) + cmd(WILL, SGA) + cmd(DO, SGA) + cmd(WILL, BINARY) + cmd(DO, BINARY);
// The matching answer to each command of the opening, in the same order: a WILL is answered with
// DO, a DO with WILL.
const std::string kClientAgrees =
    cmd(DO, ECHO_) + cmd(DO, SGA) + cmd(WILL, SGA) + cmd(DO, BINARY) + cmd(WILL, BINARY);

class TelnetLine : public ::testing::Test {
protected:
    // Some tests call this again for each case, since what a line has learned about its peer lasts
    // as long as the line.
    void SetUp() override {
        FdPair pair = socket_pair();
        peer = std::move(pair.second);
        // Taken before release() hands the descriptor to the line. The line owns it from then on;
        // the test only asks it how many bytes are unread.
        line_fd = pair.first.get();
        std::string error;
        line = host::open_fd_line(pair.first.release(), TelnetMode::kOn, &error);
        ASSERT_TRUE(line) << error;
        ASSERT_TRUE(line->speaks_telnet());
        line->flush();
        // Reads the opening off the wire, so that later comparisons start with the line's answers.
        ASSERT_EQ(read_exactly(peer.get(), kOpening.size()), kOpening);
    }

    // The peer sends bytes and the line reads all of them; returns what the
    // line answered on the wire and what reached the door.
    std::pair<std::string, std::string> exchange(const std::string& bytes) {
        write_all(peer.get(), bytes);
        std::string door;
        // The peer has written everything before this loop starts, so no unread bytes means the
        // line has the whole of it. Each round also takes the door's input, so that bytes
        // delivered over several rounds are put together in order.
        service_until(*line, [&] {
            door += take_input(*line);
            int unread = 0;
            ioctl(line_fd, FIONREAD, &unread);
            return unread == 0;
        });
        // Answers to commands are written to the wire by the flush, so the peer can be read only
        // after it.
        line->flush();
        return {read_ready(peer.get()), door};
    }

    int line_fd = -1;
    UniqueFd peer;
    std::unique_ptr<StreamLine> line;
};

TEST_F(TelnetLine, NegotiatesCharacterModeEchoAndBinaryAndRefusesTheRest) {
    // An answer to an agreement would itself call for an answer, and the two ends could go on
    // forever.
    auto [reply, door] = exchange(kClientAgrees);
    EXPECT_EQ(reply, "") << "agreement to our own offers needs no answer";
    EXPECT_EQ(door, "");

    // An unwanted WILL is refused with DONT and an unwanted DO with WONT, in the order they came.
    // The client's offer to echo is refused as well, because echoing is the line's side of the
    // bargain.
    std::tie(reply, door) = exchange(cmd(WILL, NAWS) + cmd(DO, TTYPE) + cmd(WILL, ECHO_) + "ok");
    EXPECT_EQ(reply, cmd(DONT, NAWS) + cmd(WONT, TTYPE) + cmd(DONT, ECHO_));
    EXPECT_EQ(door, "ok") << "data around negotiation reaches the door, and only data";
}

TEST_F(TelnetLine, DataByteFfIsDoubledOutAndUndoubledIn) {
    exchange(kClientAgrees);
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one.
    send_text(*line,
              "a\xff"
              "b");
    line->flush();
    // Binary mode does not lift the doubling, since FFh still starts a command there: three bytes
    // from the door are four on the wire.
    EXPECT_EQ(read_exactly(peer.get(), 4),
              "a\xff\xff"
              "b");

    auto [reply, door] = exchange("x\xff\xffy");
    EXPECT_EQ(door, "x\xffy");
}

TEST_F(TelnetLine, ClientEndOfLineReachesTheDoorAsOneCr) {
    // Agreeing first shows the line a real telnet client, from which a bare LF stays a LF.
    exchange(kClientAgrees);
    struct Case {
        std::vector<std::string> reads;  // separate arrivals
        std::string door;
    };
    // A CR is passed on at once, and a NUL or LF directly after it is swallowed. In CR CR LF LF
    // the first CR stands alone, the second takes the first LF with it, and the last LF is data,
    // which leaves CR CR LF. The strings with a NUL give their length, or they would end at it.
    for (const Case& c : std::vector<Case>{
             {{std::string("ab\r\0cd", 6)}, "ab\rcd"},
             {{"ab\r\ncd"}, "ab\rcd"},
             {{"\r"}, "\r"},  // a bare CR (binary mode) arrives at once, not held back
             {{"\r", std::string("\0x", 2)}, "\rx"},  // the pair split across reads
             {{"\r", "\nx"}, "\rx"},
             {{"\r\r\n\n"}, "\r\r\n"},
             {{"\n"}, "\n"},
             {{std::string("\0", 1)}, std::string("\0", 1)},
         }) {
        std::string door;
        // Each arrival is a separate exchange, so the line has to remember between reads that the
        // last byte was a CR.
        for (const std::string& bytes : c.reads) door += exchange(bytes).second;
        EXPECT_EQ(door, c.door) << "case ending " << c.door.size();
        exchange("-");  // clears any CR still pending from the case
    }
}

// A peer that has sent no telnet command by the time the door's first
// output goes out (nc, a raw socket script) is no telnet client: its bare LF
// is Enter, as on a raw line, for the rest of the call. A telnet client's
// LF stays telnet's.
TEST_F(TelnetLine, ABareLfIsEnterFromAPeerSilentUntilTheGreeting) {
    struct Case {
        const char* what;
        // With no telnet command in here the peer counts as no telnet client, even if it has
        // already typed something.
        std::string before;              // the peer's bytes before the door's first output
        std::vector<std::string> after;  // and after it, separate arrivals
        std::string door;
    } cases[] = {
        {"LF alone ends each line", "", {"first\n", "second\n"}, "first\rsecond\r"},
        {"a line typed ahead of the greeting", "early\n", {"late\n"}, "early\rlate\r"},
        {"CR LF is one Enter still", "", {"a\r\n", "b\r", "\n"}, "a\rb\r"},
        {"a telnet command after the greeting changes nothing", "", {cmd(WILL, NAWS) + "x\n"}, "x\r"},
        {"a telnet client's bare LF stays a LF", kClientAgrees, {"y\n", "z\r\n"}, "y\nz\r"},
    };
    for (const Case& c : cases) {
        // The verdict on the peer holds for the rest of the call, so each case needs a new line.
        SetUp();
        std::string door;
        // Has to come before send_text, because the door's first output is the moment at which the
        // peer is judged.
        if (!c.before.empty()) door += exchange(c.before).second;
        send_text(*line, "Greetings");
        line->flush();
        EXPECT_EQ(read_exactly(peer.get(), 9), "Greetings") << c.what;
        for (const std::string& bytes : c.after) door += exchange(bytes).second;
        // Compares all the input of the call, so for a line typed ahead it checks the bytes and
        // their order but not when the door got them.
        EXPECT_EQ(door, c.door) << c.what;
    }
}

TEST_F(TelnetLine, OutsideBinaryModeABareCrGoesOutAsCrNul) {
    // The client refuses to receive binary, so what goes out to it follows the ordinary rules for
    // a CR.
    exchange(cmd(DONT, BINARY) + cmd(DO, ECHO_));
    send_text(*line, "A\r\nx\ry");  // CR LF is a newline as it is; a bare CR takes a NUL
    line->flush();
    // Six bytes become seven: CR LF is left alone, and only the CR before y gets a NUL.
    EXPECT_EQ(read_exactly(peer.get(), 7), std::string("A\r\nx\r\0y", 7));
    // The exchange also reads away whatever the line answers to this, so the next read starts with
    // the door's bytes.
    exchange(cmd(DO, BINARY));
    send_text(*line, "B\r\n");
    line->flush();
    EXPECT_EQ(read_exactly(peer.get(), 3), "B\r\n");
}

TEST(TelnetMode, AutoSpeaksTelnetOnlyToAPeerOnTheNetwork) {
    auto v4 = [](const char* text) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, text, &address.sin_addr);
        return host::peer_is_local(&address, sizeof address);
    };
    auto v6 = [](const char* text) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        inet_pton(AF_INET6, text, &address.sin6_addr);
        return host::peer_is_local(&address, sizeof address);
    };
    EXPECT_TRUE(v4("127.0.0.1"));
    EXPECT_TRUE(v4("127.3.2.1"));
    EXPECT_FALSE(v4("192.0.2.7"));
    EXPECT_FALSE(v4("128.0.0.1"));
    EXPECT_TRUE(v6("::1"));
    EXPECT_TRUE(v6("::ffff:127.0.0.1"));
    EXPECT_FALSE(v6("::ffff:192.0.2.7"));
    EXPECT_FALSE(v6("2001:db8::1"));
}

TEST(TelnetMode, SettingDecidesOnSocketsAndNeverTouchesOtherDescriptors) {
    FdPair sockets = socket_pair();
    FdPair pipe = pipe_pair();
    struct Case {
        TelnetMode mode;
        bool on_socket;
    };
    // On a socket, on and off are taken at their word, while auto asks where the peer is and finds
    // none on the network behind a socket pair. On a pipe even on gives no telnet.
    for (Case c :
         {Case{TelnetMode::kOn, true}, Case{TelnetMode::kOff, false}, Case{TelnetMode::kAuto, false}}) {
        EXPECT_EQ(host::telnet_wanted(c.mode, sockets.first.get()), c.on_socket);
        EXPECT_FALSE(host::telnet_wanted(c.mode, pipe.first.get()));
    }
    TelnetMode mode{};
    EXPECT_TRUE(host::parse_telnet_mode("auto", &mode));
    EXPECT_EQ(mode, TelnetMode::kAuto);
    EXPECT_FALSE(host::parse_telnet_mode("yes", &mode));
}

}  // namespace

namespace {

// SB and SE, each after an IAC, enclose a subnegotiation, which carries an option's data once its
// use is agreed.
constexpr char SB = '\xfa', SE = '\xf0', CHARSET = '\x2a';

// Counts the bytes that have arrived on the descriptor and that its owner has not read yet.
int unread(int fd) {
    int count = 0;
    ioctl(fd, FIONREAD, &count);
    return count;
}

// Puts five bytes around the body: IAC SB and the option before it, IAC SE after it. The body goes
// in as given, so an FFh in it would have to be doubled by the caller.
std::string sub(char option, const std::string& body) {
    return std::string{IAC, SB, option} + body + std::string{IAC, SE};
}

// A telnet caller asked for its character set (--charset auto).
class CharsetQuestion : public ::testing::Test {
protected:
    void SetUp() override {
        FdPair pair = socket_pair();
        peer = std::move(pair.second);
        LineOptions options(TelnetMode::kOn);
        options.charset = Charset::kAuto;
        options.clock = &clock;
        std::string error;
        line_fd = pair.first.get();
        line = host::open_fd_line(pair.first.release(), options, &error);
        ASSERT_TRUE(line) << error;
        notes.clear();
        line->set_sysop_note([this](const std::string& note) { notes.push_back(note); });
        line->flush();
        // With auto the opening grows by two commands of three bytes each: an offer to talk about
        // the character set and a request for the terminal type. They are the two sources telnet
        // has for the answer.
        ASSERT_EQ(read_exactly(peer.get(), kOpening.size() + 6),
                  kOpening + cmd(WILL, CHARSET) + cmd(DO, TTYPE));
    }
    // The peer's bytes, serviced until the line has read them all; what it
    // said back.
    std::string answer(const std::string& bytes) {
        write_all(peer.get(), bytes);
        // Waits for the bytes to be read and not for a decision, because many steps of a talk
        // leave the question open.
        service_until(*line, [&] { return unread(line_fd) == 0; });
        line->flush();
        return read_ready(peer.get());
    }
    StepClock clock;  // the line's waits run out when the test says
    int line_fd = -1;
    UniqueFd peer;
    std::unique_ptr<StreamLine> line;
    std::vector<std::string> notes;  // for the sysop's log
};

TEST_F(CharsetQuestion, TheDoorsOutputWaitsForTheAnswerAndFollowsIt) {
    // In CHARSET, 1 opens a request, 2 accepts the name that follows and 3 rejects. The byte after
    // the 1 is the separator for the names, here a semicolon. For the terminal type, 1 asks for
    // the name and 0 leads it in the reply.
    const std::string request = sub(CHARSET, "\x01;UTF-8;CP437");
    const std::string ttype_send = sub(TTYPE, "\x01");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> talk;  // the client's bytes, and the line's answer
        bool utf8;
        // Names what decided, and the answers that did not. The client's text is made harmless to
        // a log line: each control byte becomes a question mark, and the type ends after 40
        // characters, which is why the longest case stops at "forged ".
        const char* logged;  // why, in the sysop's log
    } cases[] = {
        {"accepts UTF-8",
         {{kClientAgrees + cmd(DO, CHARSET), request}, {sub(CHARSET, "\x02UTF-8"), ""}},
         true,
         "character set: UTF-8 (telnet: CHARSET UTF-8)"},
        {"accepts CP437",
         {{cmd(DO, CHARSET), request},
          {sub(CHARSET,
               "\x02"
               "CP437"),
           ""}},
         false,
         "character set: code page 437 (telnet: CHARSET CP437)"},
        {"rejects",
         {{cmd(DO, CHARSET), request}, {sub(CHARSET, "\x03"), ""}},
         false,
         "character set: code page 437 (telnet: CHARSET refused; the door writes to a caller without ANSI "
         "graphics)"},
        {"refuses the option",
         {{cmd(DONT, CHARSET) + cmd(WONT, TTYPE), ""}},
         false,
         "character set: code page 437 (telnet: CHARSET refused, no terminal type; the door writes to a "
         "caller "
         "without ANSI graphics)"},
        {"a SyncTERM answers before its character set",
         {{cmd(WILL, TTYPE), ttype_send}, {sub(TTYPE, std::string("\0SyncTERM", 9)), ""}},
         false,
         "character set: code page 437 (telnet: terminal type SyncTERM)"},
        {"an xterm's type decides nothing; its acceptance does",
         {{cmd(WILL, TTYPE) + cmd(DO, CHARSET), ttype_send + request},
          {sub(TTYPE, std::string("\0xterm-256color", 15)), ""},
          {sub(CHARSET, "\x02utf-8"), ""}},
         true,
         "character set: UTF-8 (telnet: terminal type xterm-256color, CHARSET utf-8)"},
        {"asks itself, UTF-8 among its names",
         {{cmd(DO, CHARSET) + sub(CHARSET, "\x01 ISO-8859-1 UTF-8"), request + sub(CHARSET, "\x02UTF-8")}},
         true,
         "character set: UTF-8 (telnet: CHARSET UTF-8)"},
        {"a terminal type to mislead the log is shown printable and cut short",
         {{cmd(WILL, TTYPE), ttype_send},
          {sub(TTYPE, std::string("\0SyncTERM\r\n2026-01-01 node 9: \x1b[2Jforged line", 43)), ""}},
         false,
         "character set: code page 437 (telnet: terminal type SyncTERM??2026-01-01 node 9: ?[2Jforged )"},
        // RFC 2066's translation-table form: the tag and a version byte before the separator
        {"asks itself in the [TTABLE] form",
         {{cmd(DO, CHARSET) + sub(CHARSET, "\x01[TTABLE]\x01;CP437;UTF-8"),
           request + sub(CHARSET, "\x02UTF-8")}},
         true,
         "character set: UTF-8 (telnet: CHARSET UTF-8)"},
    };
    for (const Case& c : cases) {
        SetUp();
        // This output has no escape sequence, so where telnet leaves the question open the line
        // settles on code page 437 without probing the terminal.
        send_text(*line, "\xc4 ok");
        line->flush();
        for (size_t i = 0; i < c.talk.size(); ++i) {
            // Checked before every step, so no earlier step may have decided already; only the
            // last one does, and it brings the held output.
            EXPECT_TRUE(line->charset_pending()) << c.what;
            std::string said = answer(c.talk[i].first);
            std::string expected = c.talk[i].second;
            if (i + 1 == c.talk.size()) expected += c.utf8 ? "─ ok" : "\xc4 ok";  // the held output, at last
            EXPECT_EQ(said, expected) << c.what << ", step " << i;
        }
        EXPECT_FALSE(line->charset_pending()) << c.what;
        EXPECT_EQ(line->speaks_utf8(), c.utf8) << c.what;
        EXPECT_EQ(notes, std::vector<std::string>{c.logged}) << c.what;
        // The way in follows the same decision: the two bytes of an e acute become one 82h on a
        // UTF-8 line and stay two characters on a code page 437 line.
        write_all(peer.get(), "\xc3\xa9");
        EXPECT_EQ(receive_exactly(*line, c.utf8 ? 1 : 2), c.utf8 ? "\x82" : "\xc3\xa9") << c.what;
    }
}

TEST_F(CharsetQuestion, AClientThatSaysNothingGetsCodePage437AfterTheWait) {
    send_text(*line, "\xc4 ok");
    line->flush();
    // Nothing was said by the client, so only the clock can end the wait, and it stands still
    // until moved here.
    clock.advance_ns(host::CharsetAuto::kTelnetWaitNs);
    EXPECT_TRUE(service_until(*line, [&] { return !line->charset_pending(); }));
    line->flush();
    // The four bytes come out as the door wrote them, with no probe before them.
    EXPECT_EQ(read_exactly(peer.get(), 4), "\xc4 ok");
    EXPECT_FALSE(line->speaks_utf8());
    EXPECT_EQ(notes,
              std::vector<std::string>{"character set: code page 437 (telnet: no answer within a second; "
                                       "the door writes to a caller without ANSI graphics)"});
}

// A client that refuses CHARSET (PuTTY, inetutils telnet) and names no
// terminal that decides: the terminal itself is asked (see charset_auto.h),
// and a terminal type that shows code page 437 is never asked.
TEST_F(CharsetQuestion, ARefusalLeavesItToTheTerminalUnlessItsTypeDecides) {
    const std::string ttype_send = sub(TTYPE, "\x01");
    const std::string probe = "\x1b[6n\xef\xbb\xbf\x1b[6n";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> talk;  // the client's bytes, and the line's answer
        // Whether the terminal itself is asked once telnet has nothing more to give. A type that
        // decides skips the probe, and the held output follows at once.
        bool probed;
        const char* logged;
    } cases[] = {
        {"refuses both",
         {{cmd(DONT, CHARSET) + cmd(WONT, TTYPE), probe}},
         true,
         "character set: UTF-8 (telnet: CHARSET refused, no terminal type; the cursor stayed put over a "
         "zero-width character)"},
        {"refuses the character set, then names an xterm",
         {{cmd(DONT, CHARSET) + cmd(WILL, TTYPE), ttype_send},
          {sub(TTYPE, std::string("\0XTERM", 6)), probe}},
         true,
         "character set: UTF-8 (telnet: CHARSET refused, terminal type XTERM; the cursor stayed put over a "
         "zero-width character)"},
        {"refuses the character set, then names SyncTERM",
         {{cmd(DONT, CHARSET) + cmd(WILL, TTYPE), ttype_send},
          {sub(TTYPE, std::string("\0SyncTERM", 9)), "\x1b[2J\xc4 ok"}},
         false,
         "character set: code page 437 (telnet: CHARSET refused, terminal type SyncTERM)"},
    };
    for (const Case& c : cases) {
        SetUp();
        // The clear-screen sequence at the start is needed for these cases: without a sequence
        // ahead of the text the line would not probe at all.
        send_text(*line, "\x1b[2J\xc4 ok");  // a caller with graphics
        line->flush();
        // Every step compares all that was sent, so the probe must come with the answer that
        // exhausts telnet, and not a step earlier.
        for (const auto& [said, expected] : c.talk) EXPECT_EQ(answer(said), expected) << c.what;
        EXPECT_EQ(line->charset_pending(), c.probed) << c.what;
        if (c.probed) {
            // Two equal positions mean that the zero-width character took no room. Nothing has to
            // be wiped, and the held output follows translated.
            EXPECT_EQ(answer("\x1b[1;1R\x1b[1;1R"), "\x1b[2J─ ok") << c.what << ": a UTF-8 terminal";
            EXPECT_TRUE(line->speaks_utf8()) << c.what;
        }
        // There is one note for the whole search, with the telnet answers first and the cursor's
        // verdict after them.
        EXPECT_EQ(notes, std::vector<std::string>{c.logged}) << c.what;
    }
}

// A socket taken for a bridge (auto, a peer on this machine) that turns out
// to be a telnet client: telnet from its first command on, nothing of the
// negotiation reaches the door.
TEST(BridgeLine, TelnetStartsWhenThePeerSendsATelnetCommand) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::string door;
        bool telnet;
    } cases[] = {
        {"a client's opening after some data",
         {"ab" + cmd(DO, ECHO_) + cmd(WILL, NAWS) + "cd"},
         "abcd",
         true},
        {"a doubled FFh is data, twice, as a bridge sends it",
         {"a\xff\xff"
          "b"},
         "a\xff\xff"
         "b",
         false},
        {"a lone FFh at the end of what came is data", {"z\xff"}, "z\xff", false},
    };
    for (const Case& c : cases) {
        FdPair pair = socket_pair();
        UniqueFd peer = std::move(pair.second);
        const int line_fd = pair.first.get();
        std::string error;
        // Auto on a socket pair starts without telnet, because the peer is not on the network, but
        // the line goes on watching for a command.
        auto line = host::open_fd_line(pair.first.release(), TelnetMode::kAuto, &error);
        ASSERT_TRUE(line) << error;
        EXPECT_FALSE(line->speaks_telnet()) << c.what;
        std::string door;
        for (const std::string& bytes : c.reads) {
            write_all(peer.get(), bytes);
            service_until(*line, [&] {
                door += take_input(*line);
                return unread(line_fd) == 0;
            });
        }
        // Before the switch nothing is undoubled, so FFh FFh arrives as two bytes. A command is
        // FFh with a verb behind it: in the first case the two commands vanish and "ab" and "cd"
        // join up.
        EXPECT_EQ(door, c.door) << c.what;
        EXPECT_EQ(line->speaks_telnet(), c.telnet) << c.what;
        line->flush();
        std::string wire = read_ready(peer.get());
        // Looks for the opening anywhere in the output and not for equality, since answers to the
        // client's own commands may stand beside it.
        EXPECT_EQ(wire.find(kOpening) != std::string::npos, c.telnet) << c.what << ": our offers follow";
    }
}

}  // namespace
