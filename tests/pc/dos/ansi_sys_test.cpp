/*
 * Feeds bytes to the machine's console driver and checks both the screen they leave and the int
 * 10h calls made on the way. The fixture hooks vector 10h with a recorder that turns each call
 * into a line of text and passes it to the handler that was there before, so a test can compare
 * the calls with a trace written as plain text. The hook is a plain function without an object, so
 * it reaches the fixture's list and the old handler through two globals that are valid only while
 * a fixture lives. Some tests put a handler of their own on the vector instead, to show that
 * output depends on it.
 */
#include "pc/dos/ansi_sys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/screen_test_support.h"

namespace quillo_test {
namespace {

using pc::Cell;
using pc::Screen;

// One int 10h call as the console made it, as a line of text that names the
// function and its operands: "read cursor", "write 'H' attr 07 x1",
// "set cursor 2,5", "teletype CR", "scroll up 0 attr 1F 0,0-24,79". A register
// the function does not use is shown as well when it is not zero, so the text
// tells every register apart.
std::string hex(unsigned value, int digits) {
    // Eight bytes hold seven digits and the terminator; the callers ask for two or four. The
    // digits are a minimum width, padded with zeros, so 7 with two digits gives "07".
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The row is the high byte and the column the low one, as DH and DL or CH and CL hold them: 184Fh
// gives "24,79".
std::string at(uint16_t row_column_word) {
    return std::to_string(row_column_word >> 8) + "," + std::to_string(row_column_word & 0xFF);
}

std::string teletype_name(uint8_t byte) {
    switch (byte) {
        case 0x07: return "BEL";
        case 0x08: return "BS";
        case 0x0A: return "LF";
        case 0x0D: return "CR";
        default: return "'" + std::string(1, static_cast<char>(byte)) + "'";
    }
}

// Each case notes which registers it has put into the text, and the lines after the switch append
// the others if they are not zero. A stray value therefore breaks the comparison instead of
// passing unseen: a set cursor to 2,5 with AL at 1 reads "set cursor 2,5 al=01".
std::string describe(const REGS& regs) {
    std::string text;
    bool al_used = false, bl_used = false, cx_used = false, dx_used = false;
    const bool scroll = regs.h.ah == 0x06 || regs.h.ah == 0x07;
    switch (regs.h.ah) {
        case 0x02:
            text = "set cursor " + at(regs.x.dx);
            dx_used = true;
            break;
        case 0x03: text = "read cursor"; break;
        case 0x06:
        case 0x07:
            text = std::string(regs.h.ah == 0x06 ? "scroll up " : "scroll down ") +
                   std::to_string(regs.h.al) + " attr " + hex(regs.h.bh, 2) + " " + at(regs.x.cx) + "-" +
                   at(regs.x.dx);
            al_used = cx_used = dx_used = true;
            break;
        case 0x09:
            text = "write '" + std::string(1, static_cast<char>(regs.h.al)) + "' attr " + hex(regs.h.bl, 2) +
                   " x" + std::to_string(regs.x.cx);
            al_used = bl_used = cx_used = true;
            break;
        case 0x0E:
            text = "teletype " + teletype_name(regs.h.al);
            al_used = true;
            break;
        default: text = "function " + hex(regs.h.ah, 2);
    }
    // BH is the display page, but the blank's attribute in a scroll.
    if (!scroll && regs.h.bh != 0) text += " page " + std::to_string(regs.h.bh);
    if (!bl_used && regs.h.bl != 0) text += " bl=" + hex(regs.h.bl, 2);
    if (!al_used && regs.h.al != 0) text += " al=" + hex(regs.h.al, 2);
    if (!cx_used && regs.x.cx != 0) text += " cx=" + hex(regs.x.cx, 4);
    if (!dx_used && regs.x.dx != 0) text += " dx=" + hex(regs.x.dx, 4);
    return text;
}

std::vector<std::string>* g_calls = nullptr;
InterruptHandler g_bios = nullptr;

// A hook on vector 10h: notes the call, then chains to the BIOS.
void recording_hook(REGS& regs) {
    // The call is described before it is chained because the BIOS answers in the same registers:
    // after a read cursor, CX and DX would hold the result, not what the console passed.
    g_calls->push_back(describe(regs));
    g_bios(regs);
}

// A trace written as one call per line.
std::vector<std::string> trace(std::string_view lines) {
    // Leading spaces and blank lines are dropped, so that a trace can be an indented raw string.
    std::vector<std::string> calls;
    while (!lines.empty()) {
        size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        // For a line of nothing but spaces the search gives npos; the minimum cuts that to the
        // line's length, since removing more than the view holds is undefined.
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
        if (!line.empty()) calls.emplace_back(line);
        // The last line has no newline. Without this break, npos + 1 would wrap to 0, nothing
        // would be removed and the loop would not end.
        if (end == std::string_view::npos) break;
        lines.remove_prefix(end + 1);
    }
    return calls;
}

class AnsiSysTest : public ::testing::Test {
protected:
    AnsiSysTest() {
        g_calls = &calls;
        // The old handler has to be read before the hook goes in; read afterwards it would be the
        // hook itself, which would then call itself without end.
        g_bios = pc.machine.vector(0x10);
        pc.machine.set_vector(0x10, recording_hook);
    }
    ~AnsiSysTest() override {
        // The vector is restored before the list is let go, so the hook is never installed with a
        // null list. This also removes a handler that a test put there in place of the recorder.
        pc.machine.set_vector(0x10, g_bios);
        g_calls = nullptr;
    }

    void write(std::string_view bytes) {
        // The bytes go in one at a time, so a sequence is put together by state the driver keeps
        // between calls. The cast keeps bytes from 80h up from being passed as negative values
        // where char is signed.
        for (char byte : bytes) pc.machine.ansi_sys().write(static_cast<uint8_t>(byte));
    }
    // Writes, having forgotten the calls made so far.
    void write_fresh(std::string_view bytes) {
        calls.clear();
        write(bytes);
    }
    // Rows and columns count from zero here but from one in the escape sequences: "3;5H" is
    // expected as 2,4.
    void expect_cursor(int row, int column) {
        EXPECT_EQ(screen.cursor_row, row);
        EXPECT_EQ(screen.cursor_column, column);
    }

    ScreenMachine pc;
    // Bound to the machine's own screen, so it must be declared after pc, which has to be
    // constructed first.
    Screen& screen = pc.screen();
    std::vector<std::string> calls;
};

TEST_F(AnsiSysTest, TextReadsTheCursorWritesOneCellAndMovesOn) {
    // Placed with write, so that write_fresh clears this cursor move from the list and the trace
    // holds only the calls for the text.
    write("\x1b[3;5H");
    write_fresh("Hi");
    EXPECT_EQ(calls, trace(R"(
        read cursor
        write 'H' attr 07 x1
        set cursor 2,5
        read cursor
        write 'i' attr 07 x1
        set cursor 2,6
    )"));
    EXPECT_EQ(trimmed_row(screen, 2), "    Hi");
    EXPECT_EQ(screen.at(2, 4), (Cell{'H', 0x07}));
    expect_cursor(2, 6);
}

TEST_F(AnsiSysTest, TextWrapsAfterColumn79) {
    // Column 79 counted from one is index 78, so 'a' and 'b' take the last two cells and 'c'
    // starts the next row.
    write("\x1b[4;79H");
    write_fresh("abc");
    EXPECT_EQ(screen.at(3, 78).ch, 'a');
    EXPECT_EQ(screen.at(3, 79).ch, 'b');
    EXPECT_EQ(screen.at(4, 0).ch, 'c');
    expect_cursor(4, 1);
    // Each character makes three calls, so index 5 is the cursor move after 'b': it goes straight
    // to the next row, not to a column 80.
    EXPECT_EQ(calls[5], "set cursor 4,0");
}

TEST_F(AnsiSysTest, TextOnTheLastCellScrollsWithTeletypeCrLf) {
    write("top");
    write("\x1b[25;80H");
    write_fresh("XY");
    // Fatal, because the next check builds a range of four calls and would run past the end of a
    // shorter list.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), trace(R"(
        read cursor
        write 'X' attr 07 x1
        teletype CR
        teletype LF
    )"));
    // 'X' was written on row 24. There is no row below to set the cursor to, so the carriage
    // return and line feed scroll the screen and take it to row 23.
    EXPECT_EQ(screen.at(23, 79).ch, 'X');
    EXPECT_EQ(trimmed_row(screen, 24), "Y");
    EXPECT_EQ(trimmed_row(screen, 0), "");  // "top" scrolled off
    expect_cursor(24, 1);
}

// The rows the console's text ran past the last column of are kept as
// wrapped, as a terminal keeps its lines, whatever the 80th character is; a
// row's mark goes with it when the screen scrolls, and an erased row is
// wrapped no more.
TEST_F(AnsiSysTest, RowsTheTextRanPastTheLastColumnOfAreWrapped) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int> wrapped;
    };
    // Exactly one full row. Its 80th character moves the cursor on at once, so the row counts as
    // wrapped even when only a new line follows, while 79 characters leave it unmarked. The
    // message of 200 characters from row 4 fills rows 4 and 5 and puts 40 characters on row 6, so
    // just the first two are marked.
    const std::string row_of_a(80, 'a');
    const Case cases[] = {
        {"an 80th character that is a blank", std::string(79, 'a') + " next", {0}},
        {"an 80th character that shows", row_of_a + "next", {0}},
        {"80 characters, then a new line", row_of_a + "\r\nnext", {0}},
        {"79 characters, then a new line", std::string(79, 'a') + "\r\nnext", {}},
        {"a message over three rows", "\x1b[5;1H" + std::string(200, 'm'), {4, 5}},
        {"on the last row: the row it scrolled to", "\x1b[25;1H" + row_of_a + "!", {23}},
        {"the last cell of the screen", "\x1b[25;80HXY", {23}},
        {"scrolled up with its row", "\x1b[2;1H" + row_of_a + "b\x1b[25;1H\n", {0}},
        {"scrolled off the top", row_of_a + "b\x1b[25;1H\n", {}},
        {"erased", row_of_a + "b\x1b[1;1H\x1b[K", {}},
        {"the screen cleared", row_of_a + "b\x1b[2J", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This assigns through the reference and so resets the machine's own screen. It clears the
        // marks of the case before and brings the cursor back to 0,0, where the cases without a
        // cursor sequence start.
        screen = Screen{};
        write(c.bytes);
        // Every row is checked, so a mark on a row that should have none fails as well.
        for (int row = 0; row < Screen::kRows; ++row) {
            const bool expected = std::find(c.wrapped.begin(), c.wrapped.end(), row) != c.wrapped.end();
            EXPECT_EQ(screen.wrapped(row), expected) << "row " << row;
        }
    }
}

TEST_F(AnsiSysTest, ControlCharactersGoToTeletype) {
    struct Case {
        uint8_t byte;
        const char* call;
        int expected_row, expected_column;
    };
    const Case cases[] = {
        {0x07, "teletype BEL", 10, 10},
        {0x08, "teletype BS", 10, 9},
        {0x0A, "teletype LF", 11, 10},
        {0x0D, "teletype CR", 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << int(c.byte));
        // Starting from row 10, column 10 shows which coordinate each byte changes: a line feed
        // keeps the column and a carriage return keeps the row.
        write("\x1b[11;11H");
        write_fresh(std::string(1, static_cast<char>(c.byte)));
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
        expect_cursor(c.expected_row, c.expected_column);
    }
    // The count runs over the whole loop, so only the BEL case may have rung.
    EXPECT_EQ(pc.host.bells, 1);
}

TEST_F(AnsiSysTest, TabWritesBlanksInTheAttributeToTheNextStop) {
    struct Case {
        int column;
        int expected_row, expected_column;
        int last_blank;
    };
    // Stops are eight columns apart, and a tab on a stop goes to the next one: from 5 it blanks 5
    // to 7 and ends on 8, from 8 it blanks 8 to 15. From 75 or 79 it blanks up to column 79 and
    // the cursor wraps to column 0 of the next row.
    const Case cases[] = {{0, 5, 8, 7}, {5, 5, 8, 7}, {8, 5, 16, 15}, {75, 6, 0, 79}, {79, 6, 0, 79}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from column " << c.column);
        // Refilled for each case, so that blanks from the one before can't pass for this one's.
        fill_with_row_letters(screen);
        write("\x1b[1;44m\x1b[6;" + std::to_string(c.column + 1) + "H\t");
        expect_cursor(c.expected_row, c.expected_column);
        for (int column = c.column; column <= c.last_blank; ++column) {
            EXPECT_EQ(screen.at(5, column), (Cell{' ', 0x1F})) << "column " << column;
        }
        // The cells on both sides must keep the row's letter; the two conditions avoid columns -1
        // and 80, which don't exist.
        if (c.column > 0) {
            EXPECT_EQ(screen.at(5, c.column - 1).ch, 'F');
        }
        if (c.last_blank < 79) {
            EXPECT_EQ(screen.at(5, c.last_blank + 1).ch, 'F');
        }
        EXPECT_EQ(screen.at(6, 0).ch, 'G');
    }
}

TEST_F(AnsiSysTest, OtherControlBytesAndHighBytesAreGlyphs) {
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    write(std::string("\x00\x01\x1a\x7f\xdb\xff", 6));
    EXPECT_EQ(screen.row_bytes(0).substr(0, 6), std::string("\x00\x01\x1a\x7f\xdb\xff", 6));
    expect_cursor(0, 6);
}

TEST_F(AnsiSysTest, GraphicRenditionComposesTheAttribute) {
    // Each sequence starts from the attribute the one before it left.
    struct Case {
        const char* sequence;
        uint8_t attribute;
    };
    // The sequences number colours with red as 1 and blue as 4, the attribute the other way round:
    // 33 becomes 6, and with bold 0Eh. Bold belongs to the foreground and outlives a colour change
    // or a swap: 7 turns 0Fh into 78h, and 27 turns it back. 8 shows the foreground in the
    // background's colour, 17h to 11h, and 28 brings the old one back, so the chosen colour must
    // be kept apart from the attribute shown. An empty parameter counts as 0, and unknown ones
    // change nothing.
    const Case cases[] = {
        {"\x1b[0;1;33m", 0x0E},    {"\x1b[0;37m", 0x07},    {"\x1b[0;30;47m", 0x70}, {"\x1b[30;47;5m", 0xF0},
        {"\x1b[m", 0x07},          {"\x1b[1;31;40m", 0x0C}, {"\x1b[36;41m", 0x4B},   {"\x1b[;1m", 0x0F},
        {"\x1b[7m", 0x78},         {"\x1b[27m", 0x0F},      {"\x1b[22m", 0x07},      {"\x1b[5;44m", 0x97},
        {"\x1b[25m", 0x17},        {"\x1b[8m", 0x11},       {"\x1b[28m", 0x17},      {"\x1b[1;32;45m", 0x5A},
        {"\x1b[39m", 0x5F},        {"\x1b[49m", 0x0F},      {"\x1b[99;2;3m", 0x0F},  {"\x1b[0m", 0x07},
        {"\x1b[34;46m", 0x31},     {"\x1b[35;42m", 0x25},   {"\x1b[30;40m", 0x00},   {"\x1b[0;7m", 0x70},
        {"\x1b[0;1;37;43m", 0x6F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string_view(c.sequence).substr(1)));
        write_fresh(c.sequence);
        EXPECT_EQ(pc.machine.ansi_sys().attribute(), c.attribute);
        // A change of attribute is only the driver's own state; it reaches the screen with the
        // next character or erase.
        EXPECT_TRUE(calls.empty());
    }
    write("\x1b[0;1;33mx");
    EXPECT_EQ(screen.at(0, 0), (Cell{'x', 0x0E}));
}

TEST_F(AnsiSysTest, CursorMovesAreClampedAndMadeWithSetCursor) {
    struct Case {
        const char* sequence;
        int row, column;
    };
    // All cases start from 10,10. A missing or zero parameter counts as 1, so "A" and "0A" both go
    // up one row, and "H" goes to 0,0. Moves past an edge stop there: 99 rows down ends on row 24.
    const Case cases[] = {
        {"\x1b[A", 9, 10},   {"\x1b[3A", 7, 10},     {"\x1b[0A", 9, 10},      {"\x1b[99A", 0, 10},
        {"\x1b[B", 11, 10},  {"\x1b[99B", 24, 10},   {"\x1b[5C", 10, 15},     {"\x1b[99C", 10, 79},
        {"\x1b[D", 10, 9},   {"\x1b[99999D", 10, 0}, {"\x1b[H", 0, 0},        {"\x1b[5;20H", 4, 19},
        {"\x1b[5H", 4, 0},   {"\x1b[;20H", 0, 19},   {"\x1b[0;0H", 0, 0},     {"\x1b[99;999H", 24, 79},
        {"\x1b[7;8f", 6, 7}, {"\x1b[f", 0, 0},       {"\x1b[25;80f", 24, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string_view(c.sequence).substr(1)));
        write("\x1b[11;11H");
        write_fresh(c.sequence);
        expect_cursor(c.row, c.column);
        // Fatal, because back() on an empty list is undefined. Only the last call is compared, so
        // the test doesn't fix what the driver asks before it moves the cursor.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "set cursor " + std::to_string(c.row) + "," + std::to_string(c.column));
    }
}

TEST_F(AnsiSysTest, EraseDisplayBlanksWithTheCurrentAttributeThroughScroll) {
    fill_with_row_letters(screen);
    write("\x1b[1;37;44m\x1b[10;10H");
    write_fresh("\x1b[2J");
    // A scroll by 0 lines blanks the whole window in the attribute given in BH, here 1Fh for bold
    // white on blue; the cursor has to be sent home by a call of its own.
    EXPECT_EQ(calls, trace(R"(
        scroll up 0 attr 1F 0,0-24,79
        set cursor 0,0
    )"));
    for (const Cell& cell : screen.cells()) ASSERT_EQ(cell, (Cell{' ', 0x1F}));
    expect_cursor(0, 0);
}

// A probe of one cell after an erase of the lettered screen.
struct Probe {
    int row, column;
    char ch;
    uint8_t attr;
};

TEST_F(AnsiSysTest, EraseFromOrToTheCursorLeavesTheCursor) {
    // The probes sit on both sides of each border. Cells left alone are known by letter and
    // attribute, such as 'K' in 1Ah on row 10. The cursor's own cell is erased in both directions:
    // "1K" blanks column 40 and leaves 41, while "K" blanks 40 and leaves 39. "3K" is no known
    // form and erases nothing.
    struct Case {
        const char* sequence;
        std::vector<Probe> probes;
    };
    // The cursor is at row 10, column 40; the attribute is 4Eh.
    const Case cases[] = {
        {"\x1b[J",
         {{9, 79, 'J', 0x19},
          {10, 39, 'K', 0x1A},
          {10, 40, ' ', 0x4E},
          {11, 0, ' ', 0x4E},
          {24, 79, ' ', 0x4E}}},
        {"\x1b[0J", {{10, 39, 'K', 0x1A}, {10, 40, ' ', 0x4E}, {24, 0, ' ', 0x4E}}},
        {"\x1b[1J",
         {{0, 0, ' ', 0x4E},
          {9, 79, ' ', 0x4E},
          {10, 40, ' ', 0x4E},
          {10, 41, 'K', 0x1A},
          {11, 0, 'L', 0x1B}}},
        {"\x1b[K", {{10, 39, 'K', 0x1A}, {10, 40, ' ', 0x4E}, {10, 79, ' ', 0x4E}, {11, 0, 'L', 0x1B}}},
        {"\x1b[0K", {{10, 40, ' ', 0x4E}, {10, 79, ' ', 0x4E}, {9, 79, 'J', 0x19}}},
        {"\x1b[1K", {{10, 0, ' ', 0x4E}, {10, 40, ' ', 0x4E}, {10, 41, 'K', 0x1A}, {9, 79, 'J', 0x19}}},
        {"\x1b[2K", {{10, 0, ' ', 0x4E}, {10, 79, ' ', 0x4E}, {9, 79, 'J', 0x19}, {11, 0, 'L', 0x1B}}},
        {"\x1b[3K", {{10, 40, 'K', 0x1A}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string_view(c.sequence).substr(1)));
        fill_with_row_letters(screen);
        write("\x1b[0;1;33;41m\x1b[11;41H");
        write(c.sequence);
        expect_cursor(10, 40);
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(testing::Message() << "cell " << probe.row << "," << probe.column);
            EXPECT_EQ(screen.at(probe.row, probe.column).ch, static_cast<uint8_t>(probe.ch));
            EXPECT_EQ(screen.at(probe.row, probe.column).attr, probe.attr);
        }
    }
}

TEST_F(AnsiSysTest, SaveAndRestoreTheCursor) {
    // The text on row 19 moves the cursor away in between, so the position can only come from what
    // was saved.
    write("\x1b[5;6H\x1b[s\x1b[20;30Hxyz\x1b[u");
    expect_cursor(4, 5);
    write("\x1b[u");  // restoring twice gives the same place
    expect_cursor(4, 5);
}

TEST_F(AnsiSysTest, SequencesSplitAcrossWritesAndInterleavedWithOtherCalls) {
    write("A");
    for (const char* piece : {"\x1b", "[", "1", ";", "3", "3", "m"}) {
        write(piece);
        video(0x03);  // another client of int 10h between the pieces
    }
    // The first 'C' ends the split sequence and moves two columns right from column 2; the second
    // is plain text and lands in column 4, which gives "AB  C".
    write("B\x1b[");
    write("2");
    write("C");
    write("C");
    EXPECT_EQ(trimmed_row(screen, 0), "AB  C");
    EXPECT_EQ(screen.at(0, 1), (Cell{'B', 0x0E}));
    EXPECT_EQ(screen.at(0, 4), (Cell{'C', 0x0E}));
}

TEST_F(AnsiSysTest, UnknownAndIgnoredSequencesDrawNothing) {
    // The letters inside quotes must not end a sequence, or the rest of it would be drawn as text.
    // "6n" asks for the cursor position, a reply that would arrive as typed keys, hence the check
    // that the keyboard stays empty.
    const char* sequences[] = {
        "\x1b[5z",
        "\x1b[?25l",
        "\x1b[=7h",
        "\x1b[?7l",
        "\x1b[6n",
        "\x1b[0;68;\"DIR\";13p",
        "\x1b[0;59;'echo hi';13p",
        "\x1b[65;81p",
        "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20q",
        "\x1b[ q",
        "\x1b[>c",
    };
    for (const char* sequence : sequences) {
        SCOPED_TRACE(testing::PrintToString(std::string_view(sequence).substr(1)));
        write("\x1b[2J\x1b[3;3H");
        // Read after the clear and the cursor move, which may change it themselves; from here on
        // it must stand still.
        const uint64_t generation = screen.generation;
        write_fresh(sequence);
        EXPECT_EQ(screen.generation, generation);
        EXPECT_TRUE(pc.machine.keyboard().empty());
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(calls.empty()) << calls.front();
        // Shows that the driver is back in plain text: had it still been inside the sequence, the
        // 'x' would have been swallowed.
        write("x");
        EXPECT_EQ(trimmed_row(screen, 2), "  x");
        EXPECT_EQ(pc.machine.ansi_sys().attribute(), 0x07);
    }
}

TEST_F(AnsiSysTest, ManyParametersKeepTheFirstSixteen) {
    // The seventeenth (32, green) and after are dropped; the sixteenth is 44.
    write("\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;31;44;32;1m");
    // 31 and 44 give red on blue, 14h. Had 32 and 1 counted too, it would be bold green on blue,
    // 1Ah.
    EXPECT_EQ(pc.machine.ansi_sys().attribute(), 0x14);
}

TEST_F(AnsiSysTest, EscapeNotFollowedByBracketIsDropped) {
    struct Case {
        std::string bytes;
        std::string row;
        uint8_t attribute;
    };
    // Only the escape is lost; the byte after it keeps its meaning. 'X' is drawn, a second escape
    // starts a new sequence, and a carriage return still moves the cursor, so 'b' overwrites 'a'.
    // A sequence cut short by an escape has no effect: the 1 before "31m" does not make the red
    // bold.
    const Case cases[] = {
        {"\x1bXy", "Xy", 0x07},         {"\x1b\x1b[1mz", "z", 0x0F}, {"a\x1b\rb", "b", 0x07},
        {"\x1b[1\x1b[31mq", "q", 0x04}, {"\x1b[5\rr", "r", 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        write("\x1b[0m\x1b[2J");
        write(c.bytes);
        EXPECT_EQ(trimmed_row(screen, 0), c.row);
        EXPECT_EQ(pc.machine.ansi_sys().attribute(), c.attribute);
    }
}

// Nothing may reach the screen but through the vector: with a handler there
// that does nothing, output changes nothing.
void swallow(REGS&) {}

TEST_F(AnsiSysTest, DrawsOnlyThroughTheVideoInterrupt) {
    fill_with_row_letters(screen);
    // auto without a reference takes a copy, so the comparison at the end is with the old contents
    // and not with the live screen.
    const auto before = screen.cells();
    pc.machine.set_vector(0x10, swallow);
    write("text\t\x1b[2J\x1b[K\x1b[1;31mmore\r\n\x1b[5;5H\x1b[J\x1b[1K\x1b[2K");
    // Far more lines than the screen has rows, so any scroll that went round the vector would
    // show.
    for (int i = 0; i < 100; ++i) write("line\r\n");
    EXPECT_EQ(screen.cells(), before);
    expect_cursor(0, 0);
}

// A hook of the kind a status bar installs: rows 23 and 24 are its own, so
// the cursor may not go there, a line feed on row 22 scrolls rows 0-22, and
// scroll windows stop at row 22.
void status_bar_guard(REGS& regs) {
    const auto scroll_text_area = [] {
        REGS scroll{};
        scroll.h.ah = 0x06;
        scroll.h.al = 1;
        scroll.h.bh = 0x07;
        scroll.x.dx = row_column(22, 79);
        // Calls the saved handler directly, so this scroll does not pass through the guard again.
        // CX is left zero, which makes the window's top left corner 0,0.
        g_bios(scroll);
    };
    // The column in DL is kept, so text that runs past the end of row 22 and asks for 23,0 goes on
    // at 22,0 after the scroll.
    if (regs.h.ah == 0x02 && regs.h.dh >= 23) {
        scroll_text_area();
        regs.h.dh = 22;
    } else if (regs.h.ah == 0x0E && regs.h.al == '\n' && pc::machine().screen().cursor_row == 22) {
        scroll_text_area();
        // Not chained: the scroll has done the line feed's work, and the BIOS would move the
        // cursor down into row 23.
        return;
    } else if ((regs.h.ah == 0x06 || regs.h.ah == 0x07) && regs.h.dh > 22) {
        regs.h.dh = 22;
    }
    g_bios(regs);
}

TEST_F(AnsiSysTest, AHookOnTheVectorSeesEnoughToKeepAStatusBar) {
    pc.machine.set_vector(0x10, status_bar_guard);
    for (int column = 0; column < 6; ++column) {
        screen.at(23, column).ch = static_cast<uint8_t>("STATUS"[column]);
        screen.at(24, column).ch = static_cast<uint8_t>("status"[column]);
    }
    for (int line = 1; line <= 30; ++line) write("line " + std::to_string(line) + "\r\n");
    write(std::string(85, '#'));
    EXPECT_EQ(trimmed_row(screen, 0), "line 10");
    EXPECT_EQ(trimmed_row(screen, 20), "line 30");
    EXPECT_EQ(trimmed_row(screen, 21), std::string(80, '#'));
    EXPECT_EQ(trimmed_row(screen, 22), "#####");
    EXPECT_EQ(trimmed_row(screen, 23), "STATUS");
    EXPECT_EQ(trimmed_row(screen, 24), "status");

    // The clear asks for a window down to row 24 and is cut to row 22, so the bar stays. The move
    // to row 24 is turned into row 22, where the word is drawn.
    write("\x1b[2J\x1b[25;1Hbottom");
    EXPECT_EQ(trimmed_row(screen, 21), "");
    EXPECT_EQ(trimmed_row(screen, 22), "bottom");
    EXPECT_EQ(trimmed_row(screen, 23), "STATUS");
    EXPECT_EQ(trimmed_row(screen, 24), "status");
}

TEST_F(AnsiSysTest, DosConsoleOutputArrivesHere) {
    for (char byte : std::string_view("\x1b[1;36mOK\r\n")) {
        // Built anew for each byte, since the interrupt may change the registers. Function 06h
        // writes the character in DL.
        REGS regs{};
        regs.h.ah = 0x06;
        regs.h.dl = static_cast<uint8_t>(byte);
        pc.machine.software_interrupt(0x21, regs);
    }
    EXPECT_EQ(trimmed_row(screen, 0), "OK");
    EXPECT_EQ(screen.at(0, 0).attr, 0x0B);
    expect_cursor(1, 0);
    // The fixture's hook saw the 'O' in bold cyan, 0Bh, so DOS output took the same way through
    // int 10h and was not put on the screen directly.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "write 'O' attr 0B x1"), calls.end());
}

}  // namespace
}  // namespace quillo_test
