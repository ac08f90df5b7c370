/*
 * Drives the text-mode services of software interrupt 10h and checks what they do to the machine's
 * screen and to the registers they return. Calls go in through video(), which takes AH, AL, BX, CX
 * and DX in that order; results are read from the Screen or from the returned registers. Table
 * tests run their cases one after another on a single machine, so a test that depends on earlier
 * contents refills or resets the screen first. The scroll and teletype tests start from a screen
 * whose rows differ in letter and attribute, so a moved cell can be traced to its row.
 */
#include "pc/bios/video_bios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/screen_test_support.h"

namespace quillo_test {
namespace {

using pc::Screen;

// GoogleTest builds a new fixture for each test, so a cursor, cell or wrap mark left by one test
// does not reach another. Cases inside one test do share them.
class VideoBiosTest : public ::testing::Test {
protected:
    ScreenMachine pc;
    // Refers to the machine's own screen, so writing through it changes what the next call works
    // on. It must stay below pc, because members are initialised in the order of their
    // declaration.
    Screen& screen = pc.screen();
};

struct CursorCase {
    uint8_t page, row, column;
    int expected_row, expected_column;
};

// A position past the edge moves to the nearest cell, so row 25, column 80 becomes 24,79. A
// request for another page is ignored altogether, not applied to page 0.
TEST_F(VideoBiosTest, SetCursorClampsToTheScreenAndKeepsOnlyPageZero) {
    const CursorCase cases[] = {
        {0, 5, 10, 5, 10},     {0, 24, 79, 24, 79}, {0, 25, 80, 24, 79},
        {0, 200, 255, 24, 79}, {1, 3, 3, 7, 7},     {7, 0, 0, 7, 7},
    };
    for (const CursorCase& c : cases) {
        // The casts to int print the bytes as numbers; a uint8_t would go to the stream as a
        // character.
        SCOPED_TRACE(testing::Message()
                     << "page " << int(c.page) << " row " << int(c.row) << " col " << int(c.column));
        // Starting each case from 7,7 makes an ignored call visible: the cases for pages 1 and 7
        // expect the cursor to be still there.
        video(0x02, 0, 0, 0, row_column(7, 7));
        // The page travels in BH, the high byte of BX, so page 7 is passed as 0700h.
        video(0x02, 0, static_cast<uint16_t>(c.page << 8), 0, row_column(c.row, c.column));
        EXPECT_EQ(screen.cursor_row, c.expected_row);
        EXPECT_EQ(screen.cursor_column, c.expected_column);
    }
}

TEST_F(VideoBiosTest, ReadCursorGivesPositionAndShapeAndLeavesAx) {
    video(0x02, 0, 0, 0, row_column(12, 34));
    // Bit 5 of CH hides the cursor, so CX 2000h is a hidden shape. The position set just before
    // must survive it.
    video(0x01, 0, 0, 0x2000);
    EXPECT_FALSE(screen.cursor_visible());

    REGS regs{};
    // The interrupt is called directly here so that AL goes in with a known value. AH 03h is the
    // function, and 55h in AL would show up any write to AX.
    regs.x.ax = 0x0355;
    pc::machine().software_interrupt(0x10, regs);
    EXPECT_EQ(regs.h.dh, 12);
    EXPECT_EQ(regs.h.dl, 34);
    EXPECT_EQ(regs.x.cx, 0x2000);
    EXPECT_EQ(regs.x.ax, 0x0355);

    // With bit 5 clear again the cursor is visible, and function 03h must hand back the very shape
    // that was set.
    video(0x01, 0, 0, 0x0607);
    EXPECT_TRUE(screen.cursor_visible());
    EXPECT_EQ(video(0x03).x.cx, 0x0607);
}

// The rows of the lettered screen (see fill_with_row_letters) that a scroll
// changed, one per line as "row|its 80 cells|"; rows not shown are as filled.
std::string changed_rows(const Screen& screen) {
    // The text starts with a line break because the raw strings in the scroll cases do. When no
    // row changed, the result is that single line break.
    std::string text = "\n";
    for (int row = 0; row < Screen::kRows; ++row) {
        std::string cells = screen.row_bytes(row);
        // A row is left out when all its cells still hold its own letter, A for row 0 up to Y for
        // row 24. Attributes play no part here; expect_attributes_follow_letters checks them.
        if (cells == std::string(Screen::kColumns, static_cast<char>('A' + row))) continue;
        char number[4];
        std::snprintf(number, sizeof number, "%2d", row);
        text += std::string(number) + "|" + cells + "|\n";
    }
    return text;
}

// Every cell keeps the attribute of its letter's row, and a blank has the
// scroll's attribute.
void expect_attributes_follow_letters(const Screen& screen, uint8_t blank_attribute) {
    for (int row = 0; row < Screen::kRows; ++row)
        for (int column = 0; column < Screen::kColumns; ++column) {
            const pc::Cell& cell = screen.at(row, column);
            // The letter tells which row a cell came from, and that row was filled with attribute
            // 10h plus its number. A D that moved up to row 2 must still have 13h; had only the
            // character moved, the cell would show 12h.
            const uint8_t expected =
                cell.ch == ' ' ? blank_attribute : static_cast<uint8_t>(0x10 + (cell.ch - 'A'));
            // The first wrong cell ends the check, which avoids a message for each of the
            // remaining cells. ASSERT returns from this helper only, so the caller goes on with
            // its next case.
            ASSERT_EQ(cell.attr, expected) << "cell " << row << "," << column;
        }
}

struct ScrollCase {
    const char* name;
    // Function 06h scrolls up and 07h down. A count of 0 asks for the whole window to be blanked.
    uint8_t function, lines;
    // Both corners belong to the window, so columns 10 to 20 are 11 cells wide. Values may lie
    // past the screen, as a register byte can hold up to 255.
    int top, left, bottom, right;
    const char* rows;  // as changed_rows shows them
};

// Only cells inside the window move. Up two in rows 2 to 5 brings the E and F of rows 4 and 5 to
// rows 2 and 3 and blanks rows 4 and 5, while the columns outside 10 to 20 keep their letters. A
// bottom of 60 and a right of 200 are cut to 24 and 79. The two cases that do nothing expect a
// lone line break; the one starting at row 30 must not blank anything although its count is 0.
TEST_F(VideoBiosTest, ScrollWindowUpAndDown) {
    const ScrollCase cases[] = {
        {"up one inside a window", 0x06, 1, 2, 10, 5, 20, R"(
 2|CCCCCCCCCCDDDDDDDDDDDCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC|
 3|DDDDDDDDDDEEEEEEEEEEEDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD|
 4|EEEEEEEEEEFFFFFFFFFFFEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE|
 5|FFFFFFFFFF           FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF|
)"},
        {"up two", 0x06, 2, 2, 10, 5, 20, R"(
 2|CCCCCCCCCCEEEEEEEEEEECCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC|
 3|DDDDDDDDDDFFFFFFFFFFFDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD|
 4|EEEEEEEEEE           EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE|
 5|FFFFFFFFFF           FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF|
)"},
        {"down one", 0x07, 1, 2, 10, 5, 20, R"(
 2|CCCCCCCCCC           CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC|
 3|DDDDDDDDDDCCCCCCCCCCCDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD|
 4|EEEEEEEEEEDDDDDDDDDDDEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE|
 5|FFFFFFFFFFEEEEEEEEEEEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF|
)"},
        {"zero lines blank the window", 0x06, 0, 2, 10, 5, 20, R"(
 2|CCCCCCCCCC           CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC|
 3|DDDDDDDDDD           DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD|
 4|EEEEEEEEEE           EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE|
 5|FFFFFFFFFF           FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF|
)"},
        {"as many lines as the window is high blank it", 0x07, 4, 2, 10, 5, 20, R"(
 2|CCCCCCCCCC           CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC|
 3|DDDDDDDDDD           DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD|
 4|EEEEEEEEEE           EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE|
 5|FFFFFFFFFF           FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF|
)"},
        {"more lines than the window blank it", 0x06, 200, 2, 10, 5, 20, R"(
 2|CCCCCCCCCC           CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC|
 3|DDDDDDDDDD           DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD|
 4|EEEEEEEEEE           EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE|
 5|FFFFFFFFFF           FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF|
)"},
        {"a window past the screen is clipped to it", 0x06, 1, 20, 70, 60, 200, R"(
20|UUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUVVVVVVVVVV|
21|VVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVWWWWWWWWWW|
22|WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWXXXXXXXXXX|
23|XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXYYYYYYYYYY|
24|YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY          |
)"},
        {"the whole screen down", 0x07, 1, 0, 0, 24, 79, R"(
 0|                                                                                |
 1|AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA|
 2|BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB|
 3|CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC|
 4|DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD|
 5|EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE|
 6|FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF|
 7|GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG|
 8|HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH|
 9|IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII|
10|JJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJJ|
11|KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK|
12|LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL|
13|MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM|
14|NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN|
15|OOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOO|
16|PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP|
17|QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ|
18|RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR|
19|SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS|
20|TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT|
21|UUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUU|
22|VVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVVV|
23|WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW|
24|XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX|
)"},
        {"a window upside down does nothing", 0x06, 1, 10, 10, 5, 20, R"(
)"},
        {"a window off the screen does nothing", 0x06, 0, 30, 0, 40, 79, R"(
)"},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one screen, and changed_rows compares with the freshly lettered state,
        // so the letters must be put back each time.
        fill_with_row_letters(screen);
        // BH holds the attribute for blanked cells, here 4Eh, a value that no lettered row has
        // (they run from 10h to 28h).
        video(c.function, c.lines, 0x4E00, row_column(c.top, c.left), row_column(c.bottom, c.right));
        EXPECT_EQ(changed_rows(screen), c.rows);
        expect_attributes_follow_letters(screen, 0x4E);
    }
}

TEST_F(VideoBiosTest, ReadCharacterAndAttributeAtTheCursor) {
    // The two bytes differ, so an answer with AL and AH exchanged would fail.
    screen.at(3, 4) = pc::Cell{0xDB, 0x1E};
    video(0x02, 0, 0, 0, row_column(3, 4));
    REGS regs = video(0x08);
    EXPECT_EQ(regs.h.al, 0xDB);
    EXPECT_EQ(regs.h.ah, 0x1E);
}

TEST_F(VideoBiosTest, WriteRepeatedRunsOnInReadingOrderAndStopsAtTheEnd) {
    // Gives the third cell to be written an attribute of its own, to show that 09h replaces the
    // attribute as well as the character.
    screen.at(1, 0).attr = 0x5A;
    video(0x02, 0, 0, 0, row_column(0, 78));
    // CX is the repeat count and BL the attribute. Three cells from 0,78 are 0,78, 0,79 and 1,0,
    // so the run crosses the end of the row.
    video(0x09, 'x', 0x004E, 3);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(screen.at(0, 78), (pc::Cell{'x', 0x4E}));
    EXPECT_EQ(screen.at(0, 79), (pc::Cell{'x', 0x4E}));
    EXPECT_EQ(screen.at(1, 0), (pc::Cell{'x', 0x4E}));
    EXPECT_EQ(screen.at(1, 1), pc::Cell{});
    // The cursor only says where the run starts; unlike teletype output, this call does not move
    // it.
    EXPECT_EQ(screen.cursor_row, 0);
    EXPECT_EQ(screen.cursor_column, 78);

    // 0Ah writes the character only.
    screen.at(5, 5).attr = 0x31;
    video(0x02, 0, 0, 0, row_column(5, 5));
    // BL is 4Eh again but must be ignored: 5,5 keeps the 31h it was given, and 5,6 keeps the 07h
    // of an untouched cell.
    video(0x0A, 'y', 0x004E, 2);
    EXPECT_EQ(screen.at(5, 5), (pc::Cell{'y', 0x31}));
    EXPECT_EQ(screen.at(5, 6), (pc::Cell{'y', 0x07}));

    // A count running past the last cell stops there.
    video(0x02, 0, 0, 0, row_column(24, 78));
    video(0x09, 'z', 0x0070, 1000);
    EXPECT_EQ(screen.at(24, 78), (pc::Cell{'z', 0x70}));
    EXPECT_EQ(screen.at(24, 79), (pc::Cell{'z', 0x70}));
    // Only two of the 1000 cells fit after 24,78. The first cell is still blank, so the run
    // neither starts again at the top nor scrolls.
    EXPECT_EQ(screen.at(0, 0), pc::Cell{});
}

// A probe of one cell after teletype output on the lettered screen.
struct Probe {
    int row, column;
    char ch;
    uint8_t attr;
};

struct TeletypeCase {
    const char* name;
    int row, column;
    // A std::string rather than a C string, so that a zero byte can be among the bytes sent.
    std::string bytes;
    // Where the cursor must stand after the last byte.
    int expected_row, expected_column;
    std::vector<Probe> probes;
};

// The wrap happens as soon as column 79 is written, not at the next character: Z at 24,79 scrolls
// at once, so it ends up at 23,79 with the 28h of its old row and the cursor stands at 24,0. Rows
// that a scroll brings in are blank with attribute 07h. The control byte case gives its length of
// 3 explicitly, since the string would otherwise end at the zero byte.
TEST_F(VideoBiosTest, TeletypeOutput) {
    const TeletypeCase cases[] = {
        {"text keeps each cell's attribute", 2, 3, "Hi", 2, 5, {{2, 3, 'H', 0x12}, {2, 4, 'i', 0x12}}},
        {"backspace moves left", 2, 3, "\b", 2, 2, {{2, 2, 'C', 0x12}}},
        {"backspace stops at column 0", 2, 0, "\b\b", 2, 0, {}},
        {"carriage return", 6, 40, "\r", 6, 0, {}},
        {"line feed keeps the column", 6, 40, "\n", 7, 40, {{6, 40, 'G', 0x16}}},
        {"line feed on the last row scrolls",
         24,
         10,
         "\n",
         24,
         10,
         {{0, 0, 'B', 0x11}, {23, 0, 'Y', 0x28}, {24, 0, ' ', 0x07}, {24, 79, ' ', 0x07}}},
        {"column 79 wraps to the next row", 10, 79, "ab", 11, 1, {{10, 79, 'a', 0x1A}, {11, 0, 'b', 0x1B}}},
        {"column 79 of the last row scrolls",
         24,
         79,
         "Z",
         24,
         0,
         {{23, 79, 'Z', 0x28}, {23, 78, 'Y', 0x28}, {24, 0, ' ', 0x07}}},
        {"other control bytes are glyphs",
         0,
         0,
         std::string("\x01\x1b\x00", 3),
         0,
         3,
         {{0, 0, '\x01', 0x10}, {0, 1, '\x1b', 0x10}, {0, 2, '\0', 0x10}}},
    };
    for (const TeletypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fill_with_row_letters(screen);
        video(0x02, 0, 0, 0, row_column(c.row, c.column));
        // Sends one byte per call, so the cursor left by one call is the start of the next.
        for (char byte : c.bytes) video(0x0E, static_cast<uint8_t>(byte));
        EXPECT_EQ(screen.cursor_row, c.expected_row);
        EXPECT_EQ(screen.cursor_column, c.expected_column);
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(testing::Message() << "cell " << probe.row << "," << probe.column);
            EXPECT_EQ(screen.at(probe.row, probe.column).ch, static_cast<uint8_t>(probe.ch));
            EXPECT_EQ(screen.at(probe.row, probe.column).attr, probe.attr);
        }
    }
}

// Which rows are wrapped (their text goes on in the next row): teletype
// output past column 79 marks its row; a scroll of whole rows carries the
// marks with the rows and blanks them with the rows it blanks; a scroll of a
// narrower window leaves them; a repeated write to a row's end unmarks it.
TEST_F(VideoBiosTest, WrapMarksFollowTheirRows) {
    struct Case {
        const char* name;
        std::vector<int> marked;  // before
        // A plain function pointer, so the lambdas capture nothing and reach the machine through
        // the free function video().
        void (*call)();
        std::vector<int> wrapped;  // after
    };
    // In the window of rows 3 to 9, up one takes the mark of row 5 to 4 and of 9 to 8, while row 2
    // lies outside and keeps its own. Down two takes 5 to 7, and the mark of row 8 is lost because
    // row 10 is outside the window.
    const Case cases[] = {
        {"teletype past column 79",
         {},
         [] {
             video(0x02, 0, 0, 0, row_column(3, 79));
             video(0x0E, 'x');
         },
         {3}},
        {"teletype on the last row",
         {},
         [] {
             video(0x02, 0, 0, 0, row_column(24, 79));
             // The write marks row 24, and the scroll it causes carries the mark to row 23.
             video(0x0E, 'x');
         },
         {23}},
        {"a line feed at the bottom",
         {0, 5, 24},
         [] {
             video(0x02, 0, 0, 0, row_column(24, 0));
             video(0x0E, '\n');
         },
         {4, 23}},
        {"up one, whole rows",
         {2, 5, 9},
         [] { video(0x06, 1, 0, row_column(3, 0), row_column(9, 79)); },
         {2, 4, 8}},
        {"down two, whole rows",
         {2, 5, 8},
         [] { video(0x07, 2, 0, row_column(3, 0), row_column(9, 79)); },
         {2, 7}},
        {"blanked, whole rows",
         {2, 5, 9},
         [] { video(0x06, 0, 0, row_column(3, 0), row_column(22, 79)); },
         {2}},
        {"a narrower window",
         {2, 5, 9},
         [] { video(0x06, 1, 0, row_column(3, 10), row_column(9, 20)); },
         {2, 5, 9}},
        {"written to the end of a row",
         {2, 5, 9},
         [] {
             video(0x02, 0, 0, 0, row_column(5, 70));
             // Ten cells from column 70 reach column 79, the end of the row, so the mark goes.
             video(0x09, ' ', 0x07, 10);
         },
         {2, 9}},
        {"one cell of a row's end",
         {5},
         [] {
             video(0x02, 0, 0, 0, row_column(5, 79));
             // A count of 1 is no run to the end of the row: writing just the last cell leaves the
             // mark.
             video(0x09, 'x', 0x07, 1);
         },
         {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the contents of the machine's own screen, which clears the marks and cursor of
        // the case before.
        screen = Screen{};
        for (int row : c.marked) screen.set_wrapped(row, true);
        c.call();
        // Looks at all rows, so a mark that turns up where none belongs fails too.
        for (int row = 0; row < Screen::kRows; ++row) {
            const bool expected = std::find(c.wrapped.begin(), c.wrapped.end(), row) != c.wrapped.end();
            EXPECT_EQ(screen.wrapped(row), expected) << "row " << row;
        }
    }
}

TEST_F(VideoBiosTest, TeletypeBellRingsTheHostAndLeavesTheScreen) {
    video(0x02, 0, 0, 0, row_column(4, 4));
    const auto before = screen.cells();
    // Taken after the cursor was placed, because setting the cursor counts as a change itself.
    const uint64_t generation = screen.generation;
    video(0x0E, 0x07);
    video(0x0E, 0x07);
    EXPECT_EQ(pc.host.bells, 2);
    EXPECT_EQ(screen.cells(), before);
    EXPECT_EQ(screen.generation, generation);
    EXPECT_EQ(screen.cursor_column, 4);
}

TEST_F(VideoBiosTest, VideoModeIsEightyColumnColourText) {
    // BH goes in as 5 so that the 0 expected back shows the call fills in the page and does not
    // merely leave the register alone.
    REGS regs = video(0x0F, 0x00, 0x0500);
    EXPECT_EQ(regs.h.al, 0x03);
    EXPECT_EQ(regs.h.ah, 80);
    EXPECT_EQ(regs.h.bh, 0);
}

// Whether each function counts as a change for a renderer watching the
// screen's generation.
TEST_F(VideoBiosTest, ChangesBumpTheGenerationAndReadsDoNot) {
    struct Call {
        uint8_t ah, al;
        uint16_t bx, cx, dx;
        bool changes;
    };
    // Moving or hiding the cursor counts as a change although no cell differs. Setting a mode
    // (00h) and functions 10h and 4Fh must leave the screen as it is. DX 184Fh is the corner
    // 24,79.
    const Call calls[] = {
        {0x01, 0, 0, 0x2000, 0, true},      {0x02, 0, 0, 0, 0x0505, true},      {0x03, 0, 0, 0, 0, false},
        {0x06, 1, 0x0700, 0, 0x184F, true}, {0x07, 1, 0x0700, 0, 0x184F, true}, {0x08, 0, 0, 0, 0, false},
        {0x09, 'a', 0x07, 1, 0, true},      {0x0A, 'b', 0, 1, 0, true},         {0x0E, 'c', 0, 0, 0, true},
        {0x0F, 0, 0, 0, 0, false},          {0x00, 0x13, 0, 0, 0, false},       {0x10, 0, 0, 0, 0, false},
        {0x4F, 0, 0, 0, 0, false},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(testing::Message() << "function " << std::hex << int(call.ah));
        const auto cells = screen.cells();
        const uint64_t generation = screen.generation;
        video(call.ah, call.al, call.bx, call.cx, call.dx);
        // Asks only whether the number differs, so one call may raise it by more than one.
        EXPECT_EQ(screen.generation != generation, call.changes);
        if (!call.changes) {
            EXPECT_EQ(screen.cells(), cells);
        }
    }
}

}  // namespace
}  // namespace quillo_test
