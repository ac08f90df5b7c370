// The DOS console device with an ANSI driver loaded (ANSI.SYS): every byte the
// program writes to the console comes here. Control characters and ESC [
// sequences are interpreted, printable bytes are drawn at the cursor in the
// current attribute. It draws only through int 10h, dispatched through the
// vector table, so a hook on the video interrupt sees every write; the screen
// it is given only learns from it which rows its text ran past the end of.
//
// Key reassignment (ESC [ ... p) is parsed and ignored: nothing written to the
// screen may change what a key does.
#pragma once

#include <array>
#include <cstdint>

#include "pc/vector_table.h"

namespace pc {

class Screen;

class AnsiSys {
public:
    // Draws through int 10h in `vectors`, on `screen`.
    AnsiSys(const VectorTable& vectors, Screen& screen) : m_vectors(vectors), m_screen(screen) {}
    void write(uint8_t byte) {
        // Most of what is written: a byte above ESC, which no state but text
        // has a use for, goes straight to the screen.
        if (m_state == State::kText && byte > kEscByte) {
            put_text(byte);
            return;
        }
        write_other(byte);
    }
    uint8_t attribute() const { return m_attribute; }

private:
    // kString: inside a quoted string of a key reassignment (ESC [ ... "text" ... p).
    enum class State : uint8_t { kText, kEscape, kControl, kString };
    static constexpr int kMaxParameters = 16;
    static constexpr int kMissing = -1;        // a parameter left empty, as in ESC [ ; 5 H
    static constexpr uint8_t kEscByte = 0x1B;  // ESC: the last byte a state other than text may want

    void write_other(uint8_t byte);
    void text_byte(uint8_t byte);
    void sequence_byte(uint8_t byte);
    void put_text(uint8_t byte);
    void tab();
    void run_sequence(uint8_t final_byte);
    void select_graphic_rendition();
    void compose_attribute();
    void move_cursor(int rows, int columns);
    void erase_in_display(int mode);
    void erase_in_line(int mode);
    // Parameter `index` of the sequence, or `fallback` when it is missing.
    int parameter(int index, int fallback) const;

    // The int 10h calls the driver makes, through the vector table so that a
    // hook on the video interrupt sees every one.
    REGS video(uint8_t function, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);
    struct Position {
        int row, column;
    };
    Position read_cursor();
    void set_cursor(int row, int column);
    // 09h: count copies of byte in attribute from the cursor, which stays.
    void write_at_cursor(uint8_t byte, uint8_t attribute, int count);
    // 06h with no lines: blank the rows from top to bottom, all 80 columns.
    void blank_rows(int top, int bottom, uint8_t attribute);
    void teletype(uint8_t byte);

    const VectorTable& m_vectors;
    Screen& m_screen;

    State m_state = State::kText;
    uint8_t m_quote = 0;  // the byte that closes the string in kString
    std::array<int, kMaxParameters> m_parameters{};
    int m_parameter_count = 0;
    bool m_parameters_overflowed = false;  // digits past the last kept parameter are dropped

    // Graphic rendition: colours in CGA order, the attribute composed from them.
    uint8_t m_foreground = 7;
    uint8_t m_background = 0;
    bool m_bold = false;
    bool m_blink = false;
    bool m_reverse = false;
    bool m_concealed = false;
    uint8_t m_attribute = 0x07;

    int m_saved_row = 0;
    int m_saved_column = 0;
};

}  // namespace pc
