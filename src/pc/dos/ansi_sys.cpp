#include "pc/dos/ansi_sys.h"

#include <algorithm>

#include "pc/bios/screen.h"

namespace pc {

namespace {

constexpr int kLastRow = Screen::kRows - 1;
constexpr int kLastColumn = Screen::kColumns - 1;
constexpr int kTabWidth = 8;
constexpr int kLargestParameter = 9999;

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kEsc = 0x1B;

// ANSI colour numbers (black, red, green, yellow, blue, magenta, cyan, white)
// to the CGA's (black, blue, green, cyan, red, magenta, brown, grey).
constexpr std::array<uint8_t, 8> kAnsiToCga = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

REGS AnsiSys::video(uint8_t function, uint8_t al, uint16_t bx, uint16_t cx, uint16_t dx) {
    REGS regs{};
    regs.h.ah = function;
    regs.h.al = al;
    regs.x.bx = bx;
    regs.x.cx = cx;
    regs.x.dx = dx;
    m_vectors.call(0x10, regs);
    return regs;
}

AnsiSys::Position AnsiSys::read_cursor() {
    REGS regs = video(0x03);
    return {regs.h.dh, regs.h.dl};
}

void AnsiSys::set_cursor(int row, int column) {
    video(0x02, 0, 0, 0, static_cast<uint16_t>(row << 8 | column));
}

void AnsiSys::write_at_cursor(uint8_t byte, uint8_t attribute, int count) {
    video(0x09, byte, attribute, static_cast<uint16_t>(count));
}

void AnsiSys::blank_rows(int top, int bottom, uint8_t attribute) {
    video(0x06, 0, static_cast<uint16_t>(attribute << 8), static_cast<uint16_t>(top << 8),
          static_cast<uint16_t>(bottom << 8 | kLastColumn));
}

void AnsiSys::teletype(uint8_t byte) {
    video(0x0E, byte);
}

void AnsiSys::write_other(uint8_t byte) {
    switch (m_state) {
        case State::kText: text_byte(byte); break;
        case State::kEscape:
            if (byte == '[') {
                m_state = State::kControl;
                m_parameter_count = 0;
                m_parameters_overflowed = false;
            } else {
                // A lone ESC is dropped; what follows it is ordinary output.
                m_state = State::kText;
                text_byte(byte);
            }
            break;
        case State::kControl: sequence_byte(byte); break;
        case State::kString:
            if (byte == m_quote) m_state = State::kControl;
            break;
    }
}

void AnsiSys::text_byte(uint8_t byte) {
    switch (byte) {
        case kBel:
        case kBs:
        case kLf:
        case kCr: teletype(byte); break;
        case kTab: tab(); break;
        case kEsc: m_state = State::kEscape; break;
        default: put_text(byte); break;
    }
}

void AnsiSys::sequence_byte(uint8_t byte) {
    if (byte >= '0' && byte <= '9') {
        if (m_parameters_overflowed) return;
        if (m_parameter_count == 0) m_parameters[m_parameter_count++] = kMissing;
        int& value = m_parameters[static_cast<size_t>(m_parameter_count - 1)];
        value = std::min((value == kMissing ? 0 : value) * 10 + (byte - '0'), kLargestParameter);
    } else if (byte == ';') {
        if (m_parameter_count == 0) m_parameters[m_parameter_count++] = kMissing;
        if (m_parameter_count < kMaxParameters) {
            m_parameters[static_cast<size_t>(m_parameter_count++)] = kMissing;
        } else {
            m_parameters_overflowed = true;
        }
    } else if (byte == '"' || byte == '\'') {
        // Key reassignment takes strings as parameters: skip to the closing quote.
        m_quote = byte;
        m_state = State::kString;
    } else if (byte >= 0x20 && byte <= 0x3F) {
        // Private markers ("=", "?", ...) and intermediate bytes change nothing here.
    } else if (byte >= 0x40 && byte <= 0x7E) {
        m_state = State::kText;
        run_sequence(byte);
    } else {
        // A control or 8-bit byte cuts the sequence short and is output as usual.
        m_state = State::kText;
        text_byte(byte);
    }
}

int AnsiSys::parameter(int index, int fallback) const {
    if (index >= m_parameter_count) return fallback;
    const int value = m_parameters[static_cast<size_t>(index)];
    return value == kMissing ? fallback : value;
}

// A printable byte: drawn at the cursor in the current attribute, then the
// cursor moves on, to the next row after column 79 and scrolling at the end.
// A row the text runs past is marked wrapped before the move, so that a
// scroll the move brings (a hook's, the last row's) carries the mark along.
void AnsiSys::put_text(uint8_t byte) {
    const Position at = read_cursor();
    write_at_cursor(byte, m_attribute, 1);
    if (at.column < kLastColumn) {
        set_cursor(at.row, at.column + 1);
        return;
    }
    m_screen.set_wrapped(at.row, true);
    if (at.row < kLastRow) {
        set_cursor(at.row + 1, 0);
    } else {
        teletype(kCr);
        teletype(kLf);
    }
}

void AnsiSys::tab() {
    const int blanks = kTabWidth - read_cursor().column % kTabWidth;
    for (int i = 0; i < blanks; ++i) put_text(' ');
}

void AnsiSys::run_sequence(uint8_t final_byte) {
    // Movement counts of 0 mean 1, as a missing one does.
    const int count = std::max(1, parameter(0, 1));
    switch (final_byte) {
        case 'A': move_cursor(-count, 0); break;
        case 'B': move_cursor(count, 0); break;
        case 'C': move_cursor(0, count); break;
        case 'D': move_cursor(0, -count); break;
        case 'H':
        case 'f': {
            const int row = std::clamp(parameter(0, 1), 1, Screen::kRows);
            const int column = std::clamp(parameter(1, 1), 1, Screen::kColumns);
            set_cursor(row - 1, column - 1);
            break;
        }
        case 'J': erase_in_display(parameter(0, 0)); break;
        case 'K': erase_in_line(parameter(0, 0)); break;
        case 'm': select_graphic_rendition(); break;
        case 's': {
            const Position at = read_cursor();
            m_saved_row = at.row;
            m_saved_column = at.column;
            break;
        }
        case 'u': set_cursor(m_saved_row, m_saved_column); break;
        // Consumed and never carried out: key reassignment (p), since output
        // must not be able to change what a key does; the device status
        // report (n), whose answer would be typed into the keyboard buffer;
        // modes (h, l) and everything else this driver does not know.
        case 'p':
        case 'n':
        default: break;
    }
}

void AnsiSys::move_cursor(int rows, int columns) {
    const Position at = read_cursor();
    set_cursor(std::clamp(at.row + rows, 0, kLastRow), std::clamp(at.column + columns, 0, kLastColumn));
}

// 0: from the cursor to the end of the screen; 1: from the start to the
// cursor; 2: all of it, and the cursor goes home.
void AnsiSys::erase_in_display(int mode) {
    switch (mode) {
        case 0: {
            const Position at = read_cursor();
            erase_in_line(0);
            if (at.row < kLastRow) blank_rows(at.row + 1, kLastRow, m_attribute);
            break;
        }
        case 1: {
            const Position at = read_cursor();
            if (at.row > 0) blank_rows(0, at.row - 1, m_attribute);
            erase_in_line(1);
            break;
        }
        case 2:
            blank_rows(0, kLastRow, m_attribute);
            set_cursor(0, 0);
            break;
        default: break;
    }
}

// 0: from the cursor to the end of the line; 1: from its start to the cursor;
// 2: the whole line. The cursor stays where it is.
void AnsiSys::erase_in_line(int mode) {
    const Position at = read_cursor();
    switch (mode) {
        case 0: write_at_cursor(' ', m_attribute, Screen::kColumns - at.column); break;
        case 1:
        case 2:
            set_cursor(at.row, 0);
            write_at_cursor(' ', m_attribute, mode == 1 ? at.column + 1 : Screen::kColumns);
            set_cursor(at.row, at.column);
            break;
        default: break;
    }
}

void AnsiSys::select_graphic_rendition() {
    // ESC [ m is ESC [ 0 m; so is an empty parameter.
    const int count = std::max(m_parameter_count, 1);
    for (int index = 0; index < count; ++index) {
        const int code = parameter(index, 0);
        switch (code) {
            case 0:
                m_foreground = 7;
                m_background = 0;
                m_bold = m_blink = m_reverse = m_concealed = false;
                break;
            case 1: m_bold = true; break;
            case 5: m_blink = true; break;
            case 7: m_reverse = true; break;
            case 8: m_concealed = true; break;
            case 22: m_bold = false; break;
            case 25: m_blink = false; break;
            case 27: m_reverse = false; break;
            case 28: m_concealed = false; break;
            case 39: m_foreground = 7; break;
            case 49: m_background = 0; break;
            default:
                if (code >= 30 && code <= 37) m_foreground = kAnsiToCga[static_cast<size_t>(code - 30)];
                if (code >= 40 && code <= 47) m_background = kAnsiToCga[static_cast<size_t>(code - 40)];
                break;
        }
    }
    compose_attribute();
}

// Attribute byte: bit 7 blink, bits 4-6 background, bit 3 bright, bits 0-2
// foreground. Reverse swaps the colours; concealed text takes the background
// colour, without brightness, so that it cannot be seen.
void AnsiSys::compose_attribute() {
    uint8_t foreground = m_reverse ? m_background : m_foreground;
    const uint8_t background = m_reverse ? m_foreground : m_background;
    bool bright = m_bold;
    if (m_concealed) {
        foreground = background;
        bright = false;
    }
    m_attribute =
        static_cast<uint8_t>((m_blink ? 0x80 : 0) | background << 4 | (bright ? 0x08 : 0) | foreground);
}

}  // namespace pc
