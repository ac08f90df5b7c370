// The last local screen as text for the terminal's normal screen.
#include "host/terminal/screen_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using host::screen_as_text;
using pc::Cell;
using pc::Screen;

void put_text(Screen& screen, int row, int column, std::string_view bytes, uint8_t attr) {
    // The column moves on with no wrap, so the text must fit in the row. The bytes are code page
    // 437 and not UTF-8, and the cast keeps those above 7F positive.
    for (char byte : bytes) screen.at(row, column++) = Cell{static_cast<uint8_t>(byte), attr};
}

// A style that names the attribute, so the tests can see where it changes.
std::string named(uint8_t attr) {
    // The number is decimal: attribute 0x1F appears as <31>.
    std::string text = "<";
    text += std::to_string(attr);
    return text + ">";
}
std::string unstyled(uint8_t) {
    return "";
}

Screen blank_screen() {
    Screen screen;
    for (int row = 0; row < Screen::kRows; ++row)
        for (int column = 0; column < Screen::kColumns; ++column) screen.at(row, column) = Cell{' ', 0x07};
    return screen;
}

TEST(ScreenTextTest, RowsFromFirstToLastUsedWithoutTrailingBlanks) {
    struct Case {
        const char* name;
        int first_row;
        int second_row;
        std::string text;
    };
    const Case cases[] = {
        {"rows next to each other", 3, 4, "Your Time Has Expired!\r\nbye\r\n"},
        {"a blank row between is kept", 0, 2, "Your Time Has Expired!\r\n\r\nbye\r\n"},
        {"the status bar's rows too", 20, 24, "Your Time Has Expired!\r\n\r\n\r\n\r\nbye\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen = blank_screen();
        put_text(screen, c.first_row, 0, "Your Time Has Expired!", 0x07);
        put_text(screen, c.second_row, 0, "bye", 0x07);
        // The reset text is an exclamation mark, yet none follows bye: a row that had no style
        // gets no reset.
        EXPECT_EQ(screen_as_text(screen, unstyled, "!"), c.text);
    }
}

TEST(ScreenTextTest, GlyphsAreUtf8AndNulShowsAsABlank) {
    Screen screen = blank_screen();
    put_text(screen, 0, 0, std::string("\xc9\xcd\xbb \x01", 5), 0x07);
    // The length is given because the text would otherwise end at the NUL.
    put_text(screen, 1, 0, std::string("a\0b", 3), 0x07);
    EXPECT_EQ(screen_as_text(screen, unstyled, ""), "╔═╗ ☺\r\na b\r\n");
}

TEST(ScreenTextTest, StyleAtEachChangeAndResetAtTheEndOfAStyledRow) {
    Screen screen = blank_screen();
    put_text(screen, 0, 0, "ab", 0x0E);
    put_text(screen, 0, 2, "cd", 0x1F);
    // The grey blanks after cd are trimmed before they could add a style of their own.
    EXPECT_EQ(screen_as_text(screen, named, "</>"), "<14>ab<31>cd</>\r\n");
}

TEST(ScreenTextTest, ColouredBackgroundIsNotABlankToTrim) {
    Screen screen = blank_screen();
    put_text(screen, 23, 0, "bar", 0x70);
    // These spaces have a grey background that shows on the terminal, so they stay; the black ones
    // after them are cut.
    put_text(screen, 23, 3, "  ", 0x70);
    EXPECT_EQ(screen_as_text(screen, named, "</>"), "<112>bar  </>\r\n");
}

TEST(ScreenTextTest, AnEmptyScreenGivesNothing) {
    EXPECT_EQ(screen_as_text(blank_screen(), named, "</>"), "");
    // Untouched cells must count as blank just as grey spaces do.
    EXPECT_EQ(screen_as_text(Screen{}, named, "</>"), "");
}

}  // namespace
