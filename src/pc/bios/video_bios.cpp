#include "pc/bios/video_bios.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"
#include "pc/service_table.h"

namespace pc {

namespace {

constexpr int kLastRow = Screen::kRows - 1;
constexpr int kLastColumn = Screen::kColumns - 1;
constexpr uint8_t kTeletypeScrollAttribute = 0x07;

// A rectangle of the screen, inclusive, already clipped to it.
struct Window {
    int top, left, bottom, right;
    int height() const { return bottom - top + 1; }
};

// The window of a scroll call (CH/CL upper left, DH/DL lower right), clipped
// to the screen; false when nothing of it is on the screen.
bool clip_window(const REGS& regs, Window* window) {
    window->top = regs.h.ch;
    window->left = regs.h.cl;
    window->bottom = std::min<int>(regs.h.dh, kLastRow);
    window->right = std::min<int>(regs.h.dl, kLastColumn);
    return window->top <= window->bottom && window->left <= window->right;
}

void blank_row(Screen& screen, const Window& window, int row, uint8_t attribute) {
    for (int column = window.left; column <= window.right; ++column)
        screen.at(row, column) = Cell{' ', attribute};
}

void copy_row(Screen& screen, const Window& window, int from, int to) {
    std::memmove(&screen.at(to, window.left), &screen.at(from, window.left),
                 sizeof(Cell) * static_cast<size_t>(window.right - window.left + 1));
}

// A row's wrap mark goes with its text when whole rows move, and is gone
// where a row is blanked; a narrower window leaves every row's end, and so
// its mark, where it was.
void scroll_wrap_marks(Screen& screen, const Window& window, int lines, bool up) {
    if (window.left != 0 || window.right != kLastColumn) return;
    if (up) {
        for (int row = window.top; row <= window.bottom; ++row)
            screen.set_wrapped(row, row + lines <= window.bottom && screen.wrapped(row + lines));
    } else {
        for (int row = window.bottom; row >= window.top; --row)
            screen.set_wrapped(row, row - lines >= window.top && screen.wrapped(row - lines));
    }
}

// Functions 06h (up) and 07h (down). AL lines; 0, or at least the window's
// height, blanks the whole window with the attribute in BH.
void scroll(Screen& screen, const REGS& regs, bool up) {
    Window window{};
    if (!clip_window(regs, &window)) return;
    const uint8_t attribute = regs.h.bh;
    int lines = regs.h.al;
    if (lines == 0 || lines >= window.height()) lines = window.height();
    const bool whole_rows = window.left == 0 && window.right == kLastColumn;
    const int kept = window.height() - lines;
    if (up && whole_rows && kept > 0) {
        // Rows the width of the screen lie one after another: one move.
        std::memmove(&screen.at(window.top, 0), &screen.at(window.top + lines, 0),
                     sizeof(Cell) * Screen::kColumns * static_cast<size_t>(kept));
        for (int row = window.bottom - lines + 1; row <= window.bottom; ++row)
            blank_row(screen, window, row, attribute);
    } else if (up) {
        for (int row = window.top; row + lines <= window.bottom; ++row)
            copy_row(screen, window, row + lines, row);
        for (int row = window.bottom - lines + 1; row <= window.bottom; ++row)
            blank_row(screen, window, row, attribute);
    } else {
        for (int row = window.bottom; row - lines >= window.top; --row)
            copy_row(screen, window, row - lines, row);
        for (int row = window.top; row < window.top + lines; ++row) blank_row(screen, window, row, attribute);
    }
    scroll_wrap_marks(screen, window, lines, up);
    screen.touch();
}

// Functions 09h (with the attribute in BL) and 0Ah (the character only): CX
// copies of AL from the cursor on, in reading order, without moving the
// cursor. Video memory ends at the last cell. A row written to its end by
// more than one copy (an erase to the end of a line) no longer wraps; the
// console's one character at a time leaves that to the console.
template <bool kWithAttribute>
void write_repeated(Screen& screen, REGS& regs) {
    if (regs.x.cx == 1) {  // the console's one character: the cell at the cursor
        Cell& cell = screen.at(screen.cursor_row, screen.cursor_column);
        cell.ch = regs.h.al;
        if (kWithAttribute) cell.attr = regs.h.bl;
        screen.touch();
        return;
    }
    const int start = screen.cursor_row * Screen::kColumns + screen.cursor_column;
    const int end = std::min(start + regs.x.cx, Screen::kRows * Screen::kColumns);
    if (start >= end) return;
    for (int index = start; index < end; ++index) {
        const int row = index / Screen::kColumns;
        const int column = index % Screen::kColumns;
        Cell& cell = screen.at(row, column);
        cell.ch = regs.h.al;
        if (kWithAttribute) cell.attr = regs.h.bl;
        if (column == kLastColumn) screen.set_wrapped(row, false);
    }
    screen.touch();
}

void scroll_whole_screen_up(Screen& screen) {
    const Window whole{0, 0, kLastRow, kLastColumn};
    std::memmove(&screen.at(0, 0), &screen.at(1, 0), sizeof(Cell) * Screen::kColumns * kLastRow);
    blank_row(screen, whole, kLastRow, kTeletypeScrollAttribute);
    scroll_wrap_marks(screen, whole, 1, true);
}

void line_feed(Screen& screen) {
    if (screen.cursor_row < kLastRow) {
        ++screen.cursor_row;
    } else {
        scroll_whole_screen_up(screen);
    }
}

// Function 0Eh: the character in AL as a terminal would show it.
void teletype(Screen& screen, REGS& regs) {
    const uint8_t byte = regs.h.al;
    switch (byte) {
        case 0x07: machine().host().bell(); return;
        case 0x08:
            if (screen.cursor_column == 0) return;
            --screen.cursor_column;
            break;
        case 0x0D: screen.cursor_column = 0; break;
        case 0x0A: line_feed(screen); break;
        default:
            screen.at(screen.cursor_row, screen.cursor_column).ch = byte;
            if (screen.cursor_column < kLastColumn) {
                ++screen.cursor_column;
            } else {
                screen.set_wrapped(screen.cursor_row, true);
                screen.cursor_column = 0;
                line_feed(screen);
            }
            break;
    }
    screen.touch();
}

void set_cursor_shape(Screen& screen, REGS& regs) {
    screen.cursor_shape = regs.x.cx;
    screen.touch();
}

void set_cursor_position(Screen& screen, REGS& regs) {
    if (regs.h.bh != 0) return;  // only display page 0 is kept
    screen.cursor_row = std::min<int>(regs.h.dh, kLastRow);
    screen.cursor_column = std::min<int>(regs.h.dl, kLastColumn);
    screen.touch();
}

// The console reads the cursor before every character it draws.
void read_cursor(Screen& screen, REGS& regs) {
    regs.h.dh = static_cast<uint8_t>(screen.cursor_row);
    regs.h.dl = static_cast<uint8_t>(screen.cursor_column);
    regs.x.cx = screen.cursor_shape;
}

void scroll_up(Screen& screen, REGS& regs) {
    scroll(screen, regs, true);
}

void scroll_down(Screen& screen, REGS& regs) {
    scroll(screen, regs, false);
}

void read_cell(Screen& screen, REGS& regs) {
    const Cell& cell = screen.at(screen.cursor_row, screen.cursor_column);
    regs.h.al = cell.ch;
    regs.h.ah = cell.attr;
}

void video_mode(Screen&, REGS& regs) {
    regs.h.al = 0x03;  // 80x25 colour text
    regs.h.ah = Screen::kColumns;
    regs.h.bh = 0;
}

void no_function(Screen&, REGS&) {}

// The functions by AH (the console draws each character with 03h, 09h and
// 02h); any other does nothing.
using VideoFunction = void (*)(Screen& screen, REGS& regs);
constexpr auto kFunctions = service_table<VideoFunction>(no_function, {{0x01, set_cursor_shape},
                                                                       {0x02, set_cursor_position},
                                                                       {0x03, read_cursor},
                                                                       {0x06, scroll_up},
                                                                       {0x07, scroll_down},
                                                                       {0x08, read_cell},
                                                                       {0x09, write_repeated<true>},
                                                                       {0x0A, write_repeated<false>},
                                                                       {0x0E, teletype},
                                                                       {0x0F, video_mode}});

}  // namespace

void bios_video_interrupt(REGS& regs) {
    kFunctions[regs.h.ah](machine().screen(), regs);
}

}  // namespace pc
