/*
 * Trims the screen to the rows between the first and last that show something, then writes each
 * cell by cell, asking the caller's style function only where the attribute changes.
 */
#include "host/terminal/screen_text.h"

#include "pc/bios/cp437.h"

namespace host {

namespace {

// The number of cells of the row up to its last one that shows something.
int used_length(const pc::Screen& screen, int row) {
    int length = pc::Screen::kColumns;
    while (length > 0 && !screen.at(row, length - 1).shows_something()) --length;
    return length;
}

}  // namespace

std::string screen_as_text(const pc::Screen& screen, const std::function<std::string(uint8_t)>& style,
                           const std::string& reset) {
    int first = 0;
    while (first < pc::Screen::kRows && used_length(screen, first) == 0) ++first;
    // On a blank screen first ends at 25 and last stays 24, so no row is written and the text is
    // empty.
    int last = pc::Screen::kRows - 1;
    while (last >= first && used_length(screen, last) == 0) --last;

    std::string text;
    for (int row = first; row <= last; ++row) {
        const int length = used_length(screen, row);
        bool styled = false;
        // No attribute equals -1, so each row's first cell selects its style anew, as it must
        // after the previous row's reset.
        int current = -1;
        for (int column = 0; column < length; ++column) {
            const pc::Cell& cell = screen.at(row, column);
            if (cell.attr != current) {
                const std::string selection = style(cell.attr);
                if (!selection.empty()) {
                    text += selection;
                    styled = true;
                }
                current = cell.attr;
            }
            text += pc::cp437_to_utf8(cell.ch);
        }
        if (styled) text += reset;
        text += "\r\n";
    }
    return text;
}

}  // namespace host
