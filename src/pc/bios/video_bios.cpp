#include "pc/bios/video_bios.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"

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
    screen.touch();
}

// Functions 09h and 0Ah: CX copies of AL from the cursor on, in reading
// order, without moving the cursor. Video memory ends at the last cell.
void write_repeated(Screen& screen, const REGS& regs, bool with_attribute) {
    if (regs.x.cx == 1) {  // the console's one character: the cell at the cursor
        Cell& cell = screen.at(screen.cursor_row, screen.cursor_column);
        cell.ch = regs.h.al;
        if (with_attribute) cell.attr = regs.h.bl;
        screen.touch();
        return;
    }
    const int start = screen.cursor_row * Screen::kColumns + screen.cursor_column;
    const int end = std::min(start + regs.x.cx, Screen::kRows * Screen::kColumns);
    if (start >= end) return;
    for (int index = start; index < end; ++index) {
        Cell& cell = screen.at(index / Screen::kColumns, index % Screen::kColumns);
        cell.ch = regs.h.al;
        if (with_attribute) cell.attr = regs.h.bl;
    }
    screen.touch();
}

void scroll_whole_screen_up(Screen& screen) {
    const Window whole{0, 0, kLastRow, kLastColumn};
    std::memmove(&screen.at(0, 0), &screen.at(1, 0), sizeof(Cell) * Screen::kColumns * kLastRow);
    blank_row(screen, whole, kLastRow, kTeletypeScrollAttribute);
}

void line_feed(Screen& screen) {
    if (screen.cursor_row < kLastRow) {
        ++screen.cursor_row;
    } else {
        scroll_whole_screen_up(screen);
    }
}

// Function 0Eh: the character in AL as a terminal would show it.
void teletype(Screen& screen, uint8_t byte) {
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
                screen.cursor_column = 0;
                line_feed(screen);
            }
            break;
    }
    screen.touch();
}

}  // namespace

void bios_video_interrupt(REGS& regs) {
    Screen& screen = machine().screen();
    // The console's three calls for every character it draws come first:
    // read the cursor, write the one cell there, set the cursor on.
    const uint8_t function = regs.h.ah;
    if (function == 0x03) {
        regs.h.dh = static_cast<uint8_t>(screen.cursor_row);
        regs.h.dl = static_cast<uint8_t>(screen.cursor_column);
        regs.x.cx = screen.cursor_shape;
        return;
    }
    if (function == 0x09 && regs.x.cx == 1) {
        Cell& cell = screen.at(screen.cursor_row, screen.cursor_column);
        cell.ch = regs.h.al;
        cell.attr = regs.h.bl;
        screen.touch();
        return;
    }
    switch (function) {
        case 0x01:
            screen.cursor_shape = regs.x.cx;
            screen.touch();
            break;
        case 0x02:
            if (regs.h.bh != 0) break;  // only display page 0 is kept
            screen.cursor_row = std::min<int>(regs.h.dh, kLastRow);
            screen.cursor_column = std::min<int>(regs.h.dl, kLastColumn);
            screen.touch();
            break;
        case 0x03:
            regs.h.dh = static_cast<uint8_t>(screen.cursor_row);
            regs.h.dl = static_cast<uint8_t>(screen.cursor_column);
            regs.x.cx = screen.cursor_shape;
            break;
        case 0x06: scroll(screen, regs, true); break;
        case 0x07: scroll(screen, regs, false); break;
        case 0x08: {
            const Cell& cell = screen.at(screen.cursor_row, screen.cursor_column);
            regs.h.al = cell.ch;
            regs.h.ah = cell.attr;
            break;
        }
        case 0x09: write_repeated(screen, regs, true); break;
        case 0x0A: write_repeated(screen, regs, false); break;
        case 0x0E: teletype(screen, regs.h.al); break;
        case 0x0F:
            regs.h.al = 0x03;  // 80x25 colour text
            regs.h.ah = Screen::kColumns;
            regs.h.bh = 0;
            break;
        default: break;
    }
}

}  // namespace pc
