// The 80x25 colour text screen: video memory as character and attribute
// cells, the cursor of display page 0 and its shape, and which rows wrapped.
// Only the video BIOS writes its cells; the host terminal and tests read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pc {

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;  // light grey on black
    bool operator==(const Cell&) const = default;
    // Anything but a blank glyph (a space, NUL or FFh) on a black background.
    bool shows_something() const { return (ch != ' ' && ch != 0x00 && ch != 0xFF) || (attr & 0x70) != 0; }
};

class Screen {
public:
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;
    static constexpr uint16_t kDefaultCursorShape = 0x0607;
    static constexpr uint16_t kCursorHiddenBit = 0x2000;

    Cell& at(int row, int column) { return m_cells[index(row, column)]; }
    const Cell& at(int row, int column) const { return m_cells[index(row, column)]; }
    const std::array<Cell, static_cast<size_t>(kRows) * kColumns>& cells() const { return m_cells; }

    int cursor_row = 0;
    int cursor_column = 0;
    uint16_t cursor_shape = kDefaultCursorShape;  // start line in CH, end line in CL
    bool cursor_visible() const { return (cursor_shape & kCursorHiddenBit) == 0; }

    // Whether the row's text goes on in the next row: output ran past its
    // last column (teletype output, or the console driver, moved on from
    // column 79 whatever was written there), as a terminal keeps it for each
    // of its lines. The video BIOS carries it with the row in a scroll of
    // whole rows and drops it where it blanks a row or writes one to its end.
    bool wrapped(int row) const { return m_wrapped[static_cast<size_t>(row)]; }
    void set_wrapped(int row, bool wrapped) { m_wrapped[static_cast<size_t>(row)] = wrapped; }

    // Bumped on every change, so a renderer can tell cheaply whether to look.
    uint64_t generation = 0;
    void touch() { ++generation; }

    // One row as code page 437 bytes, trailing blanks kept.
    std::string row_bytes(int row) const {
        std::string text;
        for (int column = 0; column < kColumns; ++column)
            text.push_back(static_cast<char>(at(row, column).ch));
        return text;
    }

private:
    static size_t index(int row, int column) {
        return static_cast<size_t>(row) * kColumns + static_cast<size_t>(column);
    }
    std::array<Cell, static_cast<size_t>(kRows) * kColumns> m_cells{};
    std::array<bool, kRows> m_wrapped{};
};

}  // namespace pc
