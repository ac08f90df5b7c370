#include "pc/host/terminal/screen_text.h"

#include "pc/bios/cp437.h"

namespace pc::host {

namespace {

// A cell that shows nothing: a blank glyph on a black background.
bool blank(const Cell& cell) {
    const bool blank_glyph = cell.ch == ' ' || cell.ch == 0x00 || cell.ch == 0xFF;
    return blank_glyph && (cell.attr & 0x70) == 0;
}

// The number of cells of the row up to its last one that shows something.
int used_length(const Screen& screen, int row) {
    int length = Screen::kColumns;
    while (length > 0 && blank(screen.at(row, length - 1))) --length;
    return length;
}

}  // namespace

std::string screen_as_text(const Screen& screen, const std::function<std::string(uint8_t)>& style,
                           const std::string& reset) {
    int first = 0;
    while (first < Screen::kRows && used_length(screen, first) == 0) ++first;
    int last = Screen::kRows - 1;
    while (last >= first && used_length(screen, last) == 0) --last;

    std::string text;
    for (int row = first; row <= last; ++row) {
        const int length = used_length(screen, row);
        bool styled = false;
        int current = -1;
        for (int column = 0; column < length; ++column) {
            const Cell& cell = screen.at(row, column);
            if (cell.attr != current) {
                const std::string selection = style(cell.attr);
                if (!selection.empty()) {
                    text += selection;
                    styled = true;
                }
                current = cell.attr;
            }
            text += cp437_to_utf8(cell.ch);
        }
        if (styled) text += reset;
        text += "\r\n";
    }
    return text;
}

}  // namespace pc::host
