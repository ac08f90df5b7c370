// The sysop's terminal on a pseudo-terminal: keys typed on the master side,
// what the terminal draws read back from it.
#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/key_words.h"
#include "support/step_clock.h"
#include "support/test_host.h"

namespace {

namespace bios_key = quillo_test::bios_key;

using host::Terminal;
using Clock = std::chrono::steady_clock;

constexpr int kPatienceMs = 3000;  // the most any wait for the pty takes

// A pseudo-terminal pair. The test holds the master side and plays the window and the keyboard,
// while the slave side is handed to Terminal as its input and output. Construction does not throw
// on failure, so a test checks ok() before it uses the descriptors. The object owns both of them.
class Pty {
public:
    Pty(int rows, int columns) {
        // O_NOCTTY keeps the pty from becoming the test process's controlling terminal, and
        // O_CLOEXEC keeps the descriptor out of programs the tests start, such as tic.
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // An early return leaves m_slave at -1, so ok() is false; a master that did open is still
        // closed by the destructor.
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
        const char* name = ptsname(m_master);
        if (name) m_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        // With a non-blocking master, a read with nothing waiting or a write with no room returns
        // at once, so the time limits in the loops below hold.
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        resize(rows, columns);
    }
    // Either descriptor may be -1 here, after a failed construction or after a test called
    // close_master() itself.
    ~Pty() {
        if (m_slave >= 0) close(m_slave);
        close_master();
    }
    // As a terminal window closing does: the slave side hangs up.
    void close_master() {
        if (m_master >= 0) close(m_master);
        m_master = -1;
    }
    // A copy would close the same two descriptors a second time, perhaps after the numbers had
    // been reused.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return m_master >= 0 && m_slave >= 0; }
    int master() const { return m_master; }
    int slave() const { return m_slave; }

    // Sets the size both sides of the pty report. The pty is not the test process's controlling
    // terminal, so no SIGWINCH reaches the process: a terminal opened here has to find the new
    // size by asking for it.
    void resize(int rows, int columns) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(m_master, TIOCSWINSZ, &size);
    }
    // Writes may be partial, so what was taken is cut off the front and the rest is tried again.
    // An error or a full pty ends the typing silently, and the test then fails on the missing
    // keys.
    void type(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t done = write(m_master, bytes.data(), bytes.size());
            if (done <= 0) return;
            bytes.remove_prefix(static_cast<size_t>(done));
        }
    }
    // What the terminal sent, read until it has been quiet for quiet_ms.
    std::string read_quiet(int quiet_ms = 150) {
        std::string text;
        const auto limit = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        // The quiet time starts anew with each chunk, while the limit stops a terminal that keeps
        // sending. An empty result means nothing came for quiet_ms, which is how the tests show
        // that a render sent nothing.
        while (Clock::now() < limit && wait_readable(quiet_ms)) {
            if (!read_some(&text)) break;
        }
        return text;
    }
    // What the terminal sent, read until it contains `needle` (or time is up).
    std::string read_until(std::string_view needle) {
        std::string text;
        const auto limit = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        // The search runs over everything gathered so far, so a needle split between two reads is
        // still found. On a timeout the text so far is returned, so callers look for the needle
        // again. The result may run past the needle, and later output stays in the pty for the
        // next read.
        while (text.find(needle) == std::string::npos && Clock::now() < limit) {
            // The 50 ms poll is just a slice of the wait: silence sends the loop round again,
            // where in read_quiet it would end it. A read that fails after poll reported data does
            // end it.
            if (wait_readable(50) && !read_some(&text)) break;
        }
        return text;
    }

private:
    bool wait_readable(int timeout_ms) {
        pollfd p{m_master, POLLIN, 0};
        // A hang-up alone also makes poll return a positive count, so POLLIN is tested as well.
        return poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN);
    }
    // Appends one chunk of at most 4096 bytes. End of file, an error and nothing to read all give
    // false, and the callers stop reading then.
    bool read_some(std::string* text) {
        char buffer[4096];
        const ssize_t got = read(m_master, buffer, sizeof buffer);
        if (got <= 0) return false;
        text->append(buffer, static_cast<size_t>(got));
        return true;
    }

    int m_master = -1;
    int m_slave = -1;
};

// Compares field by field, because a memcmp of whole structures would also compare padding bytes.
// The separate speed fields, where a system has them, are not looked at.
bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The modes belong to the terminal device and not to one descriptor, so reading them through the
// test's slave descriptor shows what Terminal has set.
termios modes_of(int fd) {
    termios modes{};
    tcgetattr(fd, &modes);
    return modes;
}

constexpr std::array<int, 4> kLibrarySignals = {SIGINT, SIGTERM, SIGTSTP, SIGWINCH};

// A null new action makes sigaction a pure query, so taking this snapshot changes nothing. Just
// the handler addresses are kept; flags and masks are not part of the comparison.
std::array<void (*)(int), kLibrarySignals.size()> signal_handlers() {
    std::array<void (*)(int), kLibrarySignals.size()> handlers{};
    for (size_t i = 0; i < kLibrarySignals.size(); ++i) {
        struct sigaction action {};
        sigaction(kLibrarySignals[i], nullptr, &action);
        handlers[i] = action.sa_handler;
    }
    return handlers;
}

// Uses ptsname_r with a buffer of its own, so the name does not depend on ptsname's static
// storage. A failure gives an empty string.
std::string ptsname_of(const Pty& pty) {
    char name[128] = {};
    return ptsname_r(pty.master(), name, sizeof name) == 0 ? name : "";
}

// A null locale argument asks for the current LC_CTYPE name without setting it. Returning a
// std::string copies the name, since a later setlocale call may overwrite the storage it points
// to.
std::string character_type() {
    return setlocale(LC_CTYPE, nullptr);
}

// Puts one byte in each cell, as a raw screen code and not as UTF-8, and neither wraps nor checks
// the column. The cast to uint8_t matters where char is signed: 0xDB would otherwise be negative.
// The cells are written directly, so touch() has to follow to mark the screen as changed.
void put_text(pc::Screen& screen, int row, int column, std::string_view bytes, uint8_t attr) {
    for (char byte : bytes) screen.at(row, column++) = pc::Cell{static_cast<uint8_t>(byte), attr};
    screen.touch();
}

// The terminal opened as an xterm on the pty, what opening sends read away;
// null, the test failed with the reason, when there is none.
std::unique_ptr<Terminal> xterm_on(Pty& pty, const pc::SteadyClock& clock = pc::real_steady_clock()) {
    // ASSERT macros need a function that returns void, so failures are recorded with EXPECT and a
    // null pointer is returned. Callers assert on that before going on.
    EXPECT_TRUE(pty.ok()) << "no pseudo-terminal";
    if (!pty.ok()) return nullptr;
    std::string why_not;
    auto terminal = Terminal::open_on(pty.slave(), pty.slave(), "xterm", &why_not, clock);
    EXPECT_NE(terminal, nullptr) << why_not;
    // With the opening sequences read away, the next read holds just what the test itself caused.
    if (terminal) pty.read_quiet();
    return terminal;
}

// Opens a terminal of type term() on a 25 by 80 pty for each test, after recording the modes and
// the locale that were in force before. Tests that restore the terminal compare against those
// records.
class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok()) << "no pseudo-terminal";
        // Both records must be taken before open_on, which changes the modes and the locale.
        original_modes = modes_of(pty.slave());
        original_locale = character_type();
        std::string why_not;
        terminal = Terminal::open_on(pty.slave(), pty.slave(), term(), &why_not);
        ASSERT_NE(terminal, nullptr) << why_not;
        pty.read_quiet();  // what opening sends
    }
    // Chosen from SetUp and not from a constructor, where a derived fixture's override would not
    // be called yet.
    virtual const char* term() const { return "xterm"; }

    // The key words the terminal makes of the bytes, waiting until `count`
    // have come and a moment more for any that should not.
    std::vector<uint16_t> keys_from(std::string_view bytes, size_t count) {
        pty.type(bytes);
        std::vector<uint16_t> words;
        pc::Keyboard keyboard;
        const auto limit = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        // settle starts as far off as limit, so until enough keys have come the full patience
        // applies.
        auto settle = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (Clock::now() < std::min(limit, settle)) {
            pollfd p{terminal->input_fd(), POLLIN, 0};
            poll(&p, 1, 20);
            // Runs even when poll timed out. A lone Esc is followed by no further byte, so the
            // terminal needs to be asked again later before it can tell the key from the start of
            // a sequence.
            terminal->read_keys(keyboard);
            while (!keyboard.empty()) words.push_back(keyboard.pop());
            // Pulls the end in once. If the wanted word comes after 30 ms, settle moves from 3000
            // to about 130 ms; from then on the difference is at most 100, so the condition stays
            // false and extra words cannot prolong the wait.
            if (words.size() >= count && settle - Clock::now() > std::chrono::milliseconds(100))
                settle = Clock::now() + std::chrono::milliseconds(100);
        }
        return words;
    }

    // Declared before terminal and so destroyed after it: the terminal can still put the modes
    // back through an open slave descriptor.
    Pty pty{25, 80};
    termios original_modes{};
    std::string original_locale;
    std::unique_ptr<Terminal> terminal;
    pc::Screen screen;
};

// A key word has the scan code in its high byte and the character in its low byte: 0x2348 is scan
// code 0x23 with 'H' (0x48). Keys from UTF-8 text beyond ASCII carry scan code 0 and the code page
// 437 character, as e acute does in 0x0082.
TEST_F(TerminalTest, KeysBecomeBiosKeyWords) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<uint16_t> words;
    };
    // In the xterm forms the number after the semicolon is the modifier, 2 for Shift and 5 for
    // Ctrl. Alt-1 is written as two literals because "\x1b1" would be read as one longer hex
    // escape.
    const Case cases[] = {
        {"F1", "\x1bOP", {bios_key::kF1}},
        {"F10", "\x1b[21~", {bios_key::kF10}},
        {"Ctrl-F10", "\x1b[21;5~", {bios_key::kCtrlF10}},
        {"Shift-F1", "\x1b[1;2P", {bios_key::kShiftF1}},
        {"F12", "\x1b[24~", {bios_key::kF12}},
        {"F1 on the Linux console", "\x1b[[A", {bios_key::kF1}},
        {"Home", "\x1b[H", {bios_key::kHome}},
        {"Home, application mode", "\x1bOH", {bios_key::kHome}},
        {"Home, VT220", "\x1b[1~", {bios_key::kHome}},
        {"End", "\x1b[F", {bios_key::kEnd}},
        {"End, VT220", "\x1b[4~", {bios_key::kEnd}},
        {"PgUp", "\x1b[5~", {bios_key::kPgUp}},
        {"PgDn", "\x1b[6~", {bios_key::kPgDn}},
        {"Up", "\x1b[A", {bios_key::kUp}},
        {"Down, application mode", "\x1bOB", {bios_key::kDown}},
        {"Right", "\x1b[C", {bios_key::kRight}},
        {"Left", "\x1b[D", {bios_key::kLeft}},
        {"Ins", "\x1b[2~", {bios_key::kIns}},
        {"Del", "\x1b[3~", {bios_key::kDel}},
        {"Ctrl-Up", "\x1b[1;5A", {bios_key::kCtrlUp}},
        {"Esc alone", "\x1b", {bios_key::kEsc}},
        {"Esc twice", "\x1b\x1b", {bios_key::kEsc, bios_key::kEsc}},
        {"Alt-x", "\x1bx", {bios_key::kAltX}},
        {"Alt-1",
         "\x1b"
         "1",
         {bios_key::kAlt1}},
        {"Alt-F1 sent as Esc F1", "\x1b\x1bOP", {bios_key::kAltF1}},
        {"Backspace as DEL", "\x7f", {bios_key::kBackspace}},
        {"Backspace as BS", "\x08", {bios_key::kBackspace}},
        {"Enter", "\r", {bios_key::kEnter}},
        {"Tab", "\t", {bios_key::kTab}},
        {"Ctrl-A", "\x01", {0x1E01}},
        {"e acute in UTF-8", "\xc3\xa9", {0x0082}},
        {"a block in UTF-8", "\xe2\x96\x88", {0x00DB}},
        {"text", "Hi!", {0x2348, 0x1769, 0x0221}},
        {"text and keys at once", "a\x1b[Ab\x1bOPc", {0x1E61, bios_key::kUp, 0x3062, bios_key::kF1, 0x2E63}},
        {"a character code page 437 lacks is dropped",
         "\xe2\x82\xac"
         "z",
         {0x2C7A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One terminal serves all the cases, so a byte left undecoded by one would spoil the next.
        // Comparing whole vectors also catches extra words, which the settling time in keys_from
        // gives a chance to arrive.
        EXPECT_EQ(keys_from(c.bytes, c.words.size()), c.words);
    }
}

TEST_F(TerminalTest, KeysWaitForRoomInTheBiosBuffer) {
    const std::string typed = "abcdefghijklmnopqrst";  // 20 keys for a buffer of 15
    pty.type(typed);
    pc::Keyboard keyboard;
    const auto limit = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    // Ends when the terminal holds keys it could not hand over. Of the 20 typed, 15 fill the
    // keyboard buffer and 5 are left waiting.
    while (!terminal->has_pending_keys() && Clock::now() < limit) {
        pollfd p{terminal->input_fd(), POLLIN, 0};
        poll(&p, 1, 20);
        terminal->read_keys(keyboard);
    }
    ASSERT_TRUE(terminal->has_pending_keys());
    EXPECT_EQ(keyboard.room(), 0u);

    std::string got;
    // Either side may hold keys while the other is empty, so both are tested. Emptying the
    // keyboard makes room, and read_keys then moves the waiting keys in; the low byte of each word
    // gives the character, and their order must survive the two stages.
    while (!keyboard.empty() || terminal->has_pending_keys()) {
        while (!keyboard.empty()) got.push_back(static_cast<char>(keyboard.pop() & 0xFF));
        terminal->read_keys(keyboard);
    }
    EXPECT_EQ(got, typed);
}

TEST_F(TerminalTest, RenderSendsTheGlyphsAsUtf8AndThenOnlyChanges) {
    // Q U I L L O, the smiling face, a double bar, e acute, a full block.
    put_text(screen, 3, 10, "QUILLO\x01\xcd\x82\xdb", 0x07);
    terminal->render(screen);
    const std::string first = pty.read_until("QUILLO☺═é█");
    EXPECT_NE(first.find("QUILLO☺═é█"), std::string::npos) << testing::PrintToString(first);

    // Nothing has changed since the last render, so not even a cursor movement may be sent.
    terminal->render(screen);
    EXPECT_EQ(pty.read_quiet(), "");
    screen.touch();  // a change that changed nothing
    terminal->render(screen);
    EXPECT_EQ(pty.read_quiet(), "");

    // The cell is changed directly, so the touch() after it is what announces the change.
    screen.at(20, 5).ch = 'Z';
    screen.touch();
    terminal->render(screen);
    const std::string change = pty.read_quiet();
    EXPECT_NE(change.find('Z'), std::string::npos);
    EXPECT_EQ(change.find("QUILLO"), std::string::npos);
    // The bound leaves room for a cursor movement, an attribute and the character, but not for the
    // whole screen to be sent again.
    EXPECT_LT(change.size(), 40u) << testing::PrintToString(change);
}

TEST_F(TerminalTest, RenderPlacesShowsAndHidesTheCursor) {
    screen.cursor_row = 10;
    screen.cursor_column = 20;
    screen.touch();
    terminal->render(screen);
    // Screen positions count from 0 and the terminal's from 1, so row 10 and column 20 become
    // 11;21.
    EXPECT_NE(pty.read_quiet().find("\x1b[11;21H"), std::string::npos);

    // Hiding is one bit added to the shape. The shape below stays 0x0607 when the bit is cleared
    // again, so the visibility is all that changes between these renders.
    screen.cursor_shape = pc::Screen::kCursorHiddenBit | 0x0607;
    screen.touch();
    terminal->render(screen);
    EXPECT_NE(pty.read_quiet().find("\x1b[?25l"), std::string::npos);

    screen.cursor_shape = 0x0607;
    screen.touch();
    terminal->render(screen);
    EXPECT_NE(pty.read_quiet().find("\x1b[?25h"), std::string::npos);
}

// The high digit of the attribute is the background and the low digit the foreground, with 8 as
// the bright bit. PC colours have the red and blue bits the other way round from ANSI: background
// 4 becomes ANSI 1 (41), and foreground 0xE is bright plus 6, ANSI 3 (33). With eight colours,
// brightness can be shown just by bold.
TEST_F(TerminalTest, AttributesBecomeColoursWithBoldForBrightOnEightColours) {
    put_text(screen, 0, 0, "hot", 0x4E);  // bright yellow on red
    terminal->render(screen);
    const std::string sent = pty.read_until("hot");
    EXPECT_NE(sent.find("\x1b[33m"), std::string::npos) << testing::PrintToString(sent);
    EXPECT_NE(sent.find("\x1b[41m"), std::string::npos);
    EXPECT_NE(sent.find("\x1b[0;1m"), std::string::npos);  // bold, through xterm's sgr
}

class Terminal256Test : public TerminalTest {
    const char* term() const override { return "xterm-256color"; }
};

// With more colours available, bright foregrounds use the codes from 90 up and no bold. For 0x1E,
// background 1 is ANSI 4 and gives 44, while foreground 0xE is bright plus 6, ANSI 3, and gives
// 93.
TEST_F(Terminal256Test, BrightForegroundsAreColoursEightToFifteen) {
    struct Case {
        uint8_t attr;
        const char* foreground;
        const char* background;
    };
    const Case cases[] = {
        {0x1E, "\x1b[93m", "\x1b[44m"},  // bright yellow on blue
        {0x70, "\x1b[30m", "\x1b[47m"},  // black on grey
        {0x0C, "\x1b[91m", "\x1b[40m"},  // bright red on black
        {0x39, "\x1b[94m", "\x1b[46m"},  // bright blue on cyan
    };
    // Gives each case a row and a text of its own, cell0 to cell3, so a read cannot stop at an
    // earlier case's text.
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int(c.attr));
        const std::string text = "cell" + std::to_string(row);
        put_text(screen, row++, 0, text, c.attr);
        terminal->render(screen);
        const std::string sent = pty.read_until(text);
        EXPECT_NE(sent.find(c.foreground), std::string::npos) << testing::PrintToString(sent);
        EXPECT_NE(sent.find(c.background), std::string::npos) << testing::PrintToString(sent);
        EXPECT_EQ(sent.find("\x1b[0;1m"), std::string::npos);
    }
}

TEST_F(TerminalTest, DestroyingItPutsTheModesAndTheLocaleBack) {
    // Shows first that opening did change the modes; without this the comparison after the reset
    // would prove nothing.
    EXPECT_FALSE(same_modes(modes_of(pty.slave()), original_modes));
    // Without ICANON keys arrive as they are typed and not a line at a time, and without ECHO the
    // kernel does not print them over the drawn screen.
    EXPECT_EQ(modes_of(pty.slave()).c_lflag & (ICANON | ECHO), 0u);
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
    terminal.reset();
    EXPECT_TRUE(same_modes(modes_of(pty.slave()), original_modes));
    EXPECT_EQ(character_type(), original_locale);
}

TEST_F(TerminalTest, SuspendHandsOverTheTerminalAndResumeRedrawsEverything) {
    put_text(screen, 12, 30, "still-here", 0x07);
    terminal->render(screen);
    // Reads the drawing away, so that what is read next comes from suspend().
    pty.read_until("still-here");

    terminal->suspend();
    EXPECT_TRUE(same_modes(modes_of(pty.slave()), original_modes));
    EXPECT_NE(pty.read_quiet().find("\x1b[?1049l"), std::string::npos);  // off the alternate screen
    terminal->render(screen);                                            // while suspended nothing is drawn
    EXPECT_EQ(pty.read_quiet(), "");

    terminal->resume();
    EXPECT_FALSE(same_modes(modes_of(pty.slave()), original_modes));
    // No render call comes between resume() and this read: the terminal has to draw the screen
    // again by itself, from what it last showed.
    const std::string redrawn = pty.read_until("still-here");
    EXPECT_NE(redrawn.find("still-here"), std::string::npos) << testing::PrintToString(redrawn);
    EXPECT_NE(redrawn.find("\x1b[?1h\x1b="), std::string::npos);  // keypad transmit on again
    terminal->render(screen);
    // The redraw in resume() has to count as drawn, or this render would send the screen twice.
    EXPECT_EQ(pty.read_quiet(), "");
    EXPECT_EQ(keys_from("\x1bOQ", 1), std::vector<uint16_t>{bios_key::kF2});
}

TEST(TerminalSmallTest, ATerminalTooSmallShowsAMessageUntilItGrows) {
    Pty pty(20, 70);
    auto terminal = xterm_on(pty);
    ASSERT_NE(terminal, nullptr);

    pc::Screen screen;
    put_text(screen, 0, 0, "door-screen", 0x07);
    terminal->render(screen);
    EXPECT_FALSE(terminal->shows_screen());
    const std::string message = "QUILLO needs a terminal of at least 80x24 (this one is 70x20)";
    const std::string monitor = "quillo monitor";
    const std::string shown = pty.read_until(monitor);
    EXPECT_NE(shown.find(message), std::string::npos) << testing::PrintToString(shown);
    EXPECT_NE(shown.find(monitor), std::string::npos) << testing::PrintToString(shown);
    // The message is sent once for a given size and not again with every render.
    terminal->render(screen);
    EXPECT_EQ(pty.read_quiet(), "");

    // Keys still arrive.
    pty.type("\x1bOP");
    pc::Keyboard keyboard;
    const auto limit = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (keyboard.empty() && Clock::now() < limit) {
        pollfd p{terminal->input_fd(), POLLIN, 0};
        poll(&p, 1, 20);
        terminal->read_keys(keyboard);
    }
    ASSERT_FALSE(keyboard.empty());
    EXPECT_EQ(keyboard.pop(), bios_key::kF1);

    pty.resize(25, 80);
    // The screen was not touched since the message was drawn. The render has to notice the new
    // size by itself and replace the message with the door's screen.
    terminal->render(screen);
    const std::string drawn = pty.read_until("door-screen");
    EXPECT_NE(drawn.find("door-screen"), std::string::npos) << testing::PrintToString(drawn);
    EXPECT_TRUE(terminal->shows_screen());

    // Enough rows but one column short: either dimension alone is enough to bring the message
    // back, now with the new size in it.
    pty.resize(24, 79);
    terminal->render(screen);
    const std::string again = "(this one is 79x24)";
    EXPECT_NE(pty.read_until(again).find(again), std::string::npos);
}

// A terminal of 24 rows, the commonest default, shows the status bar and the
// cursor's row; the row left out is the far edge of the work area, and a note
// says so once, for a few seconds.
TEST(TerminalShortTest, TwentyFourRowsKeepTheBarAndTheCursorsRow) {
    Pty pty(24, 80);
    // The note's time is measured on this clock, so five seconds pass without waiting. The waits
    // for the pty still use real time.
    quillo_test::StepClock clock;
    auto terminal = xterm_on(pty, clock);
    ASSERT_NE(terminal, nullptr);

    pc::Screen screen;
    put_text(screen, 0, 0, "top-row", 0x07);
    put_text(screen, 11, 0, "middle-row", 0x07);
    put_text(screen, 22, 0, "bottom-work-row", 0x07);
    put_text(screen, 23, 0, "bar-first-row", 0x70);
    put_text(screen, 24, 0, "bar-second-row", 0x70);
    screen.cursor_row = 0;
    screen.touch();
    terminal->render(screen);
    const std::string first = pty.read_until("bar-second-row");
    for (const char* text : {"middle-row", "bar-first-row", "bar-second-row", "24 rows here"})
        EXPECT_NE(first.find(text), std::string::npos) << text << " in " << testing::PrintToString(first);
    // With the cursor on row 0 the row left out is 22, the last one above the two rows of the bar.
    EXPECT_EQ(first.find("bottom-work-row"), std::string::npos) << "the row farthest from the cursor";
    EXPECT_EQ(first.find("top-row"), std::string::npos) << "under the note";

    // The cursor reaches the bottom of the work area: the top row makes way.
    screen.cursor_row = 22;
    screen.cursor_column = 3;
    screen.touch();
    terminal->render(screen);
    const std::string moved = pty.read_quiet();
    // Row 0 is now the one left out and the others move up by one, so row 22 appears for the first
    // time.
    EXPECT_NE(moved.find("bottom-work-row"), std::string::npos) << testing::PrintToString(moved);
    EXPECT_EQ(moved.find("top-row"), std::string::npos);

    // The note goes by itself, and the row under it is drawn again.
    screen.cursor_row = 0;
    screen.touch();
    terminal->render(screen);
    pty.read_quiet();
    EXPECT_FALSE(terminal->needs_redraw()) << "the note stays its five seconds";
    // Exactly five seconds must be enough. Nothing touches the screen here, so needs_redraw()
    // turns true because of the note alone.
    clock.advance_ns(5 * pc::kNanosPerSecond);
    ASSERT_TRUE(terminal->needs_redraw()) << "the note never goes";
    terminal->render(screen);
    const std::string after = pty.read_until("top-row");
    EXPECT_NE(after.find("top-row"), std::string::npos) << testing::PrintToString(after);
    EXPECT_FALSE(terminal->needs_redraw());

    // Said once: a resize that comes back to 24 rows draws no note.
    pty.resize(25, 80);
    // Rendered at 25 rows in between, so that the terminal really sees the size leave 24 and come
    // back.
    terminal->render(screen);
    pty.read_quiet();
    pty.resize(24, 80);
    terminal->render(screen);
    const std::string again = pty.read_until("bar-second-row");
    // The top row can be read here because no note lies over it, unlike after the first render.
    EXPECT_NE(again.find("top-row"), std::string::npos);
    EXPECT_EQ(again.find("24 rows here"), std::string::npos);
}

// A terminal that reports no size (a serial terminal, a pseudo-terminal its
// other end never sized) is drawn at the size its description gives, an
// xterm's 24 rows of 80; one whose description gives none either is refused,
// and the reason says so.
TEST(TerminalUnsizedTest, DrawnAtItsDescriptionsSizeOrRefusedSayingWhy) {
    // A size of 0 by 0 is how the kernel reports a terminal that nobody has sized.
    Pty pty(0, 0);
    auto terminal = xterm_on(pty);
    ASSERT_NE(terminal, nullptr);
    pc::Screen screen;
    put_text(screen, 24, 0, "bar-second-row", 0x70);
    terminal->render(screen);
    const std::string drawn = pty.read_until("bar-second-row");
    // The note for 24 rows doubles as evidence that the height came from xterm's description.
    EXPECT_NE(drawn.find("24 rows here"), std::string::npos) << testing::PrintToString(drawn);
    EXPECT_NE(drawn.find("bar-second-row"), std::string::npos);
    EXPECT_TRUE(terminal->shows_screen());
    // Closed before the next attempt, which uses the same slave descriptor.
    terminal.reset();

    // A description without lines# and cols#, in a terminal database of the
    // test's own.
    quillo_test::ScratchDirectory dir;
    // The description can clear the screen and place the cursor, so the missing size is the reason
    // left for refusing it.
    dir.write_file("unsized.ti",
                   "unsized|a terminal whose description gives no size,\n"
                   "\tclear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH,\n");
    const std::string database = dir.path() + "/terminfo";
    ASSERT_EQ(std::system(("tic -o '" + database + "' '" + dir.path() + "/unsized.ti'").c_str()), 0);
    // The terminfo library looks in the directory named by TERMINFO first, which lets it find the
    // type just compiled. It is unset again below so that later tests use the system's database.
    setenv("TERMINFO", database.c_str(), 1);
    std::string why_not;
    EXPECT_EQ(Terminal::open_on(pty.slave(), pty.slave(), "unsized", &why_not), nullptr);
    EXPECT_EQ(why_not, "the terminal reports no size, and TERM=unsized's description gives none");
    unsetenv("TERMINFO");
}

// The door's screen does not change when the sysop resizes the window; the
// terminal still wants everything drawn again, the status bar included.
TEST(TerminalResizeTest, AResizeAsksForAWholeRedraw) {
    Pty pty(25, 80);
    auto terminal = xterm_on(pty);
    ASSERT_NE(terminal, nullptr);

    pc::Screen screen;
    put_text(screen, 2, 0, "work-text", 0x07);
    put_text(screen, 24, 0, "status-bar-text", 0x70);
    terminal->render(screen);
    pty.read_until("status-bar-text");
    EXPECT_FALSE(terminal->needs_redraw());

    // The first step changes both rows and columns, from 25 by 80 to 30 by 100; the second changes
    // the width alone and must ask for a redraw just the same.
    for (int columns : {100, 80}) {
        SCOPED_TRACE(columns);
        pty.resize(30, columns);
        EXPECT_TRUE(terminal->needs_redraw());
        terminal->render(screen);
        const std::string redrawn = pty.read_until("status-bar-text");
        // Home followed by a clear of the whole display marks a full redraw; an update of changed
        // cells would not send it.
        EXPECT_NE(redrawn.find("\x1b[H\x1b[2J"), std::string::npos) << testing::PrintToString(redrawn);
        EXPECT_NE(redrawn.find("work-text"), std::string::npos);
        EXPECT_NE(redrawn.find("status-bar-text"), std::string::npos);
        EXPECT_FALSE(terminal->needs_redraw());
    }
}

// At the end the door's last screen stays on the normal screen, in colour.
TEST_F(TerminalTest, LeavingWritesTheLastScreenOnTheNormalScreen) {
    put_text(screen, 5, 0, "Your Time Has Expired!", 0x0E);  // bright yellow
    put_text(screen, 8, 0, "Returning to Test BBS.", 0x07);
    put_text(screen, 9, 0, "\xcd\xcd", 0x07);
    terminal->render(screen);
    pty.read_until("══");
    // Reads on after the last drawn text, so that nothing left from the drawing can pass for what
    // leaving writes.
    pty.read_quiet();

    terminal->leave_showing(screen);
    const std::string left = pty.read_until("══");
    // The searches below start here, so text written to the alternate screen before it was left
    // does not count.
    const size_t off_alternate = left.find("\x1b[?1049l");
    ASSERT_NE(off_alternate, std::string::npos) << testing::PrintToString(left);
    const size_t expired = left.find("Your Time Has Expired!", off_alternate);
    ASSERT_NE(expired, std::string::npos) << testing::PrintToString(left);
    EXPECT_NE(left.find("\x1b[1m\x1b[33m", off_alternate), std::string::npos)
        << "bold yellow before the text";
    EXPECT_NE(left.find("Your Time Has Expired!\x1b(B\x1b[m\r", off_alternate), std::string::npos)
        << "colours reset at the row's end" << testing::PrintToString(left);
    const size_t returning = left.find("Returning to Test BBS.", expired);
    ASSERT_NE(returning, std::string::npos);
    // The text is on rows 5 and 8, so the line ends of rows 5, 6 and 7 lie between them: three,
    // with rows 6 and 7 blank.
    EXPECT_EQ(std::count(left.begin() + static_cast<long>(expired),
                         left.begin() + static_cast<long>(returning), '\n'),
              3)
        << "the blank rows between kept";
    // The modes are back before the destructor runs; the checks after the reset show that it does
    // not undo this or write the screen again.
    EXPECT_TRUE(same_modes(modes_of(pty.slave()), original_modes));

    terminal.reset();  // and nothing is undone or sent twice
    const std::string after = pty.read_quiet();
    EXPECT_EQ(after.find("Returning"), std::string::npos) << testing::PrintToString(after);
    EXPECT_EQ(after.find("\x1b[?1049"), std::string::npos) << testing::PrintToString(after);
    EXPECT_TRUE(same_modes(modes_of(pty.slave()), original_modes));
}

// A terminal without an alternate screen (vt100: its capabilities padded
// with "$<2>") was drawn on directly: the last screen is written again from
// the top, after a clear, so that what follows it comes below the status bar.
class TerminalVt100Test : public TerminalTest {
    const char* term() const override { return "vt100"; }
};

TEST_F(TerminalVt100Test, LeavingClearsAndWritesTheLastScreenWithoutPadding) {
    put_text(screen, 0, 0, "Compile Date - 08/26/90", 0x07);
    put_text(screen, 24, 0, "status-bar-text", 0x70);
    terminal->render(screen);
    pty.read_until("status-bar-text");
    // Put in after the last render, so it can be read back just if leave_showing() writes the
    // screen it is given and not the one last drawn.
    put_text(screen, 3, 0, "Returning to Test BBS.", 0x0F);  // not drawn before the end
    terminal->leave_showing(screen);
    // The needle ends before the row does, so the quiet read collects the rest, including the
    // final line end checked below.
    const std::string left = pty.read_until("status-bar-text") + pty.read_quiet();
    const size_t cleared = left.find("\x1b[H\x1b[J");
    ASSERT_NE(cleared, std::string::npos) << testing::PrintToString(left);
    // Each search starts where the previous one matched, which proves the order from top to
    // bottom. A miss gives npos, and searching from npos misses again.
    const size_t banner = left.find("Compile Date - 08/26/90", cleared);
    const size_t farewell = left.find("Returning to Test BBS.", banner);
    const size_t bar = left.find("status-bar-text", farewell);
    EXPECT_NE(banner, std::string::npos) << testing::PrintToString(left);
    EXPECT_NE(farewell, std::string::npos) << testing::PrintToString(left);
    EXPECT_NE(bar, std::string::npos) << testing::PrintToString(left);
    EXPECT_NE(left.find("\x1b[1m", banner), std::string::npos) << "bright as bold";
    // The padding marks are instructions for the terminal library; sent as they stand they would
    // show up as text.
    EXPECT_EQ(left.find("$<", cleared), std::string::npos) << testing::PrintToString(left);
    EXPECT_EQ(left.substr(left.size() - 2), "\r\n") << "the cursor below the last row";
    EXPECT_TRUE(same_modes(modes_of(pty.slave()), original_modes));
}

// A window closed under the door: the terminal says it has hung up, and once
// abandoned nothing touches it any more.
TEST_F(TerminalTest, AClosedWindowIsAHangUp) {
    EXPECT_FALSE(terminal->hung_up());
    // Closing the master hangs up the slave side, which is what the terminal has to notice without
    // reading a key first.
    pty.close_master();
    EXPECT_TRUE(terminal->hung_up());
    // From here on the calls must return without effect, although the screen has a change that was
    // not drawn. Leaving and destroying are included, since the device they would restore is gone.
    terminal->abandon();
    put_text(screen, 0, 0, "nobody-sees-this", 0x07);
    terminal->render(screen);
    EXPECT_FALSE(terminal->needs_redraw());
    pc::Keyboard keyboard;
    terminal->read_keys(keyboard);
    EXPECT_TRUE(keyboard.empty());
    terminal->leave_showing(screen);
    terminal.reset();
}

// A type the database lacks (a newer emulator's own name) is drawn as an
// xterm, and the sysop is told on the normal screen before it is taken.
TEST(TerminalOpenTest, AnUnknownTypeIsDrawnAsXtermAndSaysSo) {
    Pty pty(25, 80);
    ASSERT_TRUE(pty.ok());
    std::string why_not;
    // Opened directly and not through xterm_on, which would read away the opening output this test
    // is about.
    auto terminal = Terminal::open_on(pty.slave(), pty.slave(), "no-such-terminal-type", &why_not);
    ASSERT_NE(terminal, nullptr) << why_not;
    const std::string opening = pty.read_until("\x1b[?1049h");
    const size_t note = opening.find(
        "quillo: TERM=no-such-terminal-type is not a terminal type known here; the local screen is "
        "drawn as for xterm\r");
    ASSERT_NE(note, std::string::npos) << testing::PrintToString(opening);
    EXPECT_LT(note, opening.find("\x1b[?1049h")) << "before the alternate screen";

    pc::Screen screen;
    put_text(screen, 0, 0, "drawn-anyway", 0x07);
    terminal->render(screen);
    EXPECT_NE(pty.read_until("drawn-anyway").find("drawn-anyway"), std::string::npos);
    pty.type("\x1bOP");
    pc::Keyboard keyboard;
    const auto limit = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (keyboard.empty() && Clock::now() < limit) {
        pollfd p{terminal->input_fd(), POLLIN, 0};
        poll(&p, 1, 20);
        terminal->read_keys(keyboard);
    }
    ASSERT_FALSE(keyboard.empty());
    // F1 has scan code 0x3B and no character, so the low byte is 0.
    EXPECT_EQ(keyboard.pop(), 0x3B00) << "F1";
}

TEST(TerminalOpenTest, UnusableTerminalsAreRefusedWithAReasonAndLeftAlone) {
    Pty pty(25, 80);
    ASSERT_TRUE(pty.ok());
    // Taken once before the first attempt and compared after each one, so a refused open that left
    // the modes, a handler or the locale changed would show.
    const termios before = modes_of(pty.slave());
    const auto handlers = signal_handlers();
    const std::string locale = character_type();
    struct Case {
        int fd;
        const char* term;
        const char* reason;
    };
    // A pipe is a valid descriptor but no terminal, so the refusal concerns its kind and not a bad
    // descriptor.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const Case cases[] = {
        {pty.slave(), "dumb", "cannot place the cursor"},
        {pty.slave(), "", "TERM is not set"},
        {pipe_fds[0], "xterm", "not a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        std::string why_not;
        EXPECT_EQ(Terminal::open_on(c.fd, c.fd, c.term, &why_not), nullptr);
        EXPECT_NE(why_not.find(c.reason), std::string::npos) << why_not;
        EXPECT_TRUE(same_modes(modes_of(pty.slave()), before));
        EXPECT_EQ(signal_handlers(), handlers);
        EXPECT_EQ(character_type(), locale);
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// open() needs a controlling terminal; a child in a session of its own has
// none until it opens the pty's slave side.
TEST(TerminalOpenTest, OpenUsesTheControllingTerminal) {
    Pty pty(25, 80);
    ASSERT_TRUE(pty.ok());
    const std::string slave_name = ptsname_of(pty);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(10);  // a child that hangs is ended
        // A forked child does not lead a process group, so setsid works and puts it in a new
        // session without a controlling terminal.
        setsid();
        std::string why_not;
        setenv("TERM", "xterm", 1);
        if (Terminal::open(&why_not) != nullptr) _exit(10);
        if (why_not.find("no controlling terminal") == std::string::npos) _exit(11);
        const int tty = open(slave_name.c_str(), O_RDWR);  // becomes the controlling terminal
        // On Linux the open above, made without O_NOCTTY, is already enough; the request makes
        // sure of it on systems that want it asked for explicitly.
        if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(12);
        unsetenv("TERM");
        if (Terminal::open(&why_not) != nullptr || why_not != "TERM is not set") _exit(13);
        setenv("TERM", "xterm", 1);
        auto terminal = Terminal::open(&why_not);
        if (terminal == nullptr) _exit(14);
        pc::Screen screen;
        screen.at(0, 0).ch = '@';
        screen.touch();
        terminal->render(screen);
        // _exit skips the destructors and the exit handlers copied from the parent, so the test
        // framework does not finish twice.
        _exit(0);
    }
    // Comes before waitpid: if nobody read the master, a child drawing more than the pty holds
    // would block in its write and not exit.
    pty.read_until("@");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The host keeps its signals: the terminal library installs no handler of
// its own, while the terminal is open or after.
TEST(TerminalOpenTest, SignalHandlersStayTheHosts) {
    // Taken before the terminal exists. The handlers are compared once inside the block, after
    // drawing, suspending and resuming, and once after the block has destroyed the terminal.
    const auto before = signal_handlers();
    Pty pty(25, 80);
    ASSERT_TRUE(pty.ok());
    {
        std::string why_not;
        auto terminal = Terminal::open_on(pty.slave(), pty.slave(), "xterm", &why_not);
        ASSERT_NE(terminal, nullptr) << why_not;
        pc::Screen screen;
        terminal->render(screen);
        terminal->suspend();
        terminal->resume();
        EXPECT_EQ(signal_handlers(), before);
    }
    EXPECT_EQ(signal_handlers(), before);
}

}  // namespace
