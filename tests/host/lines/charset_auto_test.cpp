// --charset auto finding out from the terminal itself: the cursor position
// asked before and after a zero-width character, on a line without telnet,
// with a peer written here answering as a UTF-8 or a single-byte terminal.
#include "host/lines/charset_auto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/lines/open_line.h"
#include "support/line_test_support.h"
#include "support/step_clock.h"

namespace {

using namespace quillo_test;
using host::Charset;
using host::CursorReport;
using host::LineOptions;
using host::StreamLine;
using host::TelnetMode;

// Both ends are the same cursor position request (ESC [6n); between them stand the three bytes of
// U+FEFF in UTF-8, which shows nothing. A UTF-8 terminal therefore reports the same place twice,
// while a single-byte terminal draws three glyphs, so column 7 becomes column 10.
const std::string kProbe = "\x1b[6n\xef\xbb\xbf\x1b[6n";
// What the door sends a caller with graphics first, and then some box drawing.
const std::string kGraphicsStart = "\x1b[2J\x1b[H\xc4 ok.";

// Each case feeds its reads to one reader, which must sort every byte into a report or into data
// without changing the order of the data.
TEST(CursorReports, ArePickedOutOfWhatTheTerminalSends) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        // How many reports the reader may take out. With 1 wanted, the first of two reports is
        // taken and the second stays in the data as plain bytes.
        size_t wanted;
        std::string data;
        std::vector<std::pair<int, int>> reports;
    } cases[] = {
        {"one report", {"\x1b[12;40R"}, 2, "", {{12, 40}}},
        {"split anywhere", {"\x1b[1", "2;4", "0R"}, 2, "", {{12, 40}}},
        {"keys around it stay, in order", {"ab\x1b[5;1Rcd"}, 2, "abcd", {{5, 1}}},
        {"a key's sequence is data", {"\x1b[A\x1bOP\x1b[1;5A"}, 2, "\x1b[A\x1bOP\x1b[1;5A", {}},
        {"an Esc before a report", {"\x1b\x1b[3;4R"}, 2, "\x1b", {{3, 4}}},
        {"more than wanted: data", {"\x1b[1;1R\x1b[2;2R"}, 1, "\x1b[2;2R", {{1, 1}}},
        {"five digits is no report", {"\x1b[12345;1R"}, 2, "\x1b[12345;1R", {}},
        {"a number missing", {"\x1b[;5R\x1b[5;R"}, 2, "\x1b[;5R\x1b[5;R", {}},
    };
    for (const Case& c : cases) {
        // One reader serves all reads of a case, because the start of a report held from one read
        // is completed by the next: "ESC [1", "2;4" and "0R" make row 12, column 40.
        host::CursorReportReader reader;
        std::vector<uint8_t> data;
        std::vector<CursorReport> reports;
        for (const std::string& bytes : c.reads)
            reader.read({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, c.wanted, &data,
                        &reports);
        // Gives back what is still held as a possible start of a report, so that the comparison
        // covers every byte fed in.
        reader.release(&data);
        EXPECT_EQ(std::string(data.begin(), data.end()), c.data) << c.what;
        std::vector<std::pair<int, int>> got;
        got.reserve(reports.size());
        for (const CursorReport& report : reports) got.emplace_back(report.row, report.column);
        EXPECT_EQ(got, c.reports) << c.what;
    }
    host::CursorReportReader reader;
    std::vector<uint8_t> data;
    std::vector<CursorReport> reports;
    const std::string start = "\x1b[1";
    // There is no release here: ESC, [ and 1 could still become a report, so all three are held
    // and none is data yet.
    reader.read({reinterpret_cast<const uint8_t*>(start.data()), start.size()}, 2, &data, &reports);
    EXPECT_EQ(reader.held(), 3u) << "a report's start waits for the rest";
    EXPECT_TRUE(data.empty());
}

// A line under --charset auto without telnet, the door's first output sent;
// its waits on a clock of the test's.
class ProbedLine : public ::testing::Test {
protected:
    // Can be called again within one test: it replaces peer and line, and empties the notes after
    // the new line has taken the old one's place. The character set must still be open before the
    // door has written anything, since the first output helps decide whether to probe.
    void open(const std::string& first_output) {
        FdPair pair = socket_pair();
        peer = std::move(pair.second);
        LineOptions options(TelnetMode::kOff);
        options.charset = Charset::kAuto;
        options.clock = &clock;
        std::string error;
        line = host::open_fd_line(pair.first.release(), options, &error);
        ASSERT_TRUE(line) << error;
        notes.clear();
        line->set_sysop_note([this](const std::string& note) { notes.push_back(note); });
        EXPECT_TRUE(line->charset_pending());
        send_text(*line, first_output);
        line->flush();
    }
    // The peer's bytes, and the line serviced until the character set is known.
    void answer(const std::string& bytes) {
        // The flush after the decision sends the door's output that was held back while the
        // question was open.
        write_all(peer.get(), bytes);
        ASSERT_TRUE(service_until(*line, [&] { return !line->charset_pending(); }));
        line->flush();
    }
    // Declared before the line, which is given its address, so it is destroyed after the line.
    StepClock clock;
    UniqueFd peer;
    std::unique_ptr<StreamLine> line;
    std::vector<std::string> notes;  // for the sysop's log
};

TEST_F(ProbedLine, TheTerminalsMoveOverAZeroWidthCharacterDecides) {
    struct Case {
        const char* what;
        std::string answers;  // what the terminal sends back (and its user types)
        // Judged by the move between the two reports: 0 or 1 column is UTF-8, 3 columns or another
        // row is code page 437.
        bool utf8;
        // Wipes what the probe drew: back to the first reported position, a blank for each column
        // moved, and back again. From 7 to 10 that is three blanks. After a wrap the columns
        // cannot be subtracted (79 to 2), and three blanks are expected too.
        std::string rub_out;
        // Keys typed during the probe wait for the verdict, because their meaning depends on it:
        // C3h A9h from a UTF-8 terminal and 82h from a code page 437 one both reach the door as
        // 82h.
        std::string door;  // what reaches the door
        std::string why;   // in the sysop's log
    } cases[] = {
        {"a UTF-8 terminal has not moved", "\x1b[3;7R\x1b[3;7R", true, "", "",
         "UTF-8 (the cursor stayed put over a zero-width character)"},
        {"a UTF-8 terminal that drew it one column wide", "\x1b[3;7R\x1b[3;8R", true, "\x1b[3;7H \x1b[3;7H",
         "", "UTF-8 (the cursor moved 1 column over a zero-width character)"},
        {"a single-byte terminal moved three", "\x1b[3;7R\x1b[3;10R", false, "\x1b[3;7H   \x1b[3;7H", "",
         "code page 437 (the cursor moved 3 columns over a zero-width character)"},
        {"three glyphs that wrapped the line", "\x1b[3;79R\x1b[4;2R", false, "\x1b[3;79H   \x1b[3;79H", "",
         "code page 437 (the cursor went to another row over a zero-width character)"},
        {"keys typed around the answers are kept, in order, in the character set found",
         "ab\x1b[3;7Rc\xc3\xa9\x1b[3;7Rd", true, "",
         "abc\x82"
         "d",
         "UTF-8 (the cursor stayed put over a zero-width character)"},
        {"the same keys from a code page 437 terminal", "ab\x1b[3;7Rc\x82\x1b[3;10Rd", false,
         "\x1b[3;7H   \x1b[3;7H",
         "abc\x82"
         "d",
         "code page 437 (the cursor moved 3 columns over a zero-width character)"},
    };
    for (const Case& c : cases) {
        open(kGraphicsStart);
        EXPECT_EQ(read_until(peer.get(), kProbe), kProbe) << c.what << ": the probe, and nothing of the door";
        answer(c.answers);
        EXPECT_EQ(line->speaks_utf8(), c.utf8) << c.what;
        const std::string output = c.utf8 ? "\x1b[2J\x1b[H─ ok." : kGraphicsStart;
        // The full stop is the last byte of the door's output, so this reads everything sent since
        // the probe and shows that the wiping comes before the held output.
        EXPECT_EQ(read_until(peer.get(), "."), c.rub_out + output) << c.what;
        EXPECT_EQ(receive_exactly(*line, c.door.size()), c.door) << c.what;
        EXPECT_EQ(notes, std::vector<std::string>{"character set: " + c.why}) << c.what;
    }
}

TEST_F(ProbedLine, NoAnswerIsCodePage437AndLateAnswersNeverReachTheDoor) {
    open(kGraphicsStart);
    EXPECT_EQ(read_until(peer.get(), kProbe), kProbe);
    // This key is no report, so it must not end the wait, and it must still reach the door
    // afterwards.
    write_all(peer.get(), "k");  // the caller types; the terminal does not answer
    // The line's clock moves only when told to, so the whole wait passes here without the test
    // sleeping.
    clock.advance_ns(host::CharsetAuto::kProbeWaitNs);
    ASSERT_TRUE(service_until(*line, [&] { return !line->charset_pending(); }));
    line->flush();
    EXPECT_FALSE(line->speaks_utf8());
    // Without a report there is no position to go back to, so nothing is wiped before the door's
    // output.
    EXPECT_EQ(read_until(peer.get(), "."), kGraphicsStart) << "the door's output, as it was";
    EXPECT_EQ(receive_exactly(*line, 1), "k");
    EXPECT_EQ(notes,
              std::vector<std::string>{"character set: code page 437 (no cursor report within a second)"});
    // The line keeps picking out reports after it has given up: of these bytes only x and the
    // cursor key's ESC [A, four in all, are left for the door.
    write_all(peer.get(), "\x1b[3;7Rx\x1b[3;10R\x1b[A");
    EXPECT_EQ(receive_exactly(*line, 4), "x\x1b[A")
        << "the late answers are picked out, a key's sequence is not";
}

TEST_F(ProbedLine, ACallerWithoutGraphicsIsNeverProbed) {
    // Form feed, CR and LF are no escape sequence, so the first letter settles it as soon as the
    // output is sent, with no peer's answer and no wait.
    open("\x0c\r\nGreetings.");
    EXPECT_FALSE(line->charset_pending()) << "text before any sequence: code page 437 at once";
    EXPECT_EQ(notes, std::vector<std::string>{
                         "character set: code page 437 (the door writes to a caller without ANSI graphics)"});
    EXPECT_EQ(read_until(peer.get(), "."), "\x0c\r\nGreetings.");
    // On a code page 437 line these are two separate characters, so both bytes pass unchanged.
    write_all(peer.get(), "\xc3\xa9");
    EXPECT_EQ(receive_exactly(*line, 2), "\xc3\xa9");
}

TEST_F(ProbedLine, ALineThatGoesWhileAskingSendsWhatTheDoorSaid) {
    open(kGraphicsStart);
    EXPECT_EQ(read_until(peer.get(), kProbe), kProbe);
    // Destroying the line in the middle of the probe must still send the held output, untranslated
    // because nothing was found out.
    line.reset();
    // Asks for more bytes than there are, so the read ends at end of file and would also show
    // anything sent besides the door's output.
    EXPECT_EQ(read_exactly(peer.get(), 100), kGraphicsStart) << "code page 437, then end of file";
    EXPECT_TRUE(notes.empty()) << "a line that closes tells the log nothing: the call's last line is written";
}

}  // namespace
