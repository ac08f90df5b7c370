// The merged key reader, the line editor and the press-any-key prompt. Every
// wait for a key is a loop around get_key, which is also where the periodic
// work happens: the status clock, the time left, the sysop's hot keys.
#include "console/input.h"

#include <cstring>

#include "console/hot_keys.h"
#include "console/output.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "serial/uart_driver.h"
#include "supervise/status_bar.h"
#include "supervise/sysop_log.h"
#include "supervise/time_limits.h"

namespace {
constexpr const char* kAnyKeyPromptAnsi = "\x1b[1;33;40mPress [\x1b[31mAny Key\x1b[33m] To Continue\x1b[0m ";
constexpr const char* kAnyKeyPromptPlain = "Press [Any Key] To Continue ";
constexpr const char* kAnyKeyErase = "\x1b[28D\x1b[K";
constexpr int16_t kAnyKeyPromptWidth = 28;
// A terminal sends a key's sequence in one burst; what is missing of it after
// this many ticks of the BIOS clock (55 to 110 ms) is not coming, and an ESC
// alone is the Esc key.
constexpr uint16_t kSequenceWaitTicks = 2;
constexpr uint8_t kCsiOpener = '[';
constexpr uint8_t kSs3Opener = 'O';
// ESC [ M and three bytes: a mouse report in the X10 form.
constexpr uint8_t kX10MouseFinal = 'M';
constexpr int kX10MouseBytes = 3;
// The highest CP437 letter the line editor takes: 255 is a blank that is none.
constexpr KeyCode kLastCp437Letter = 254;

// Whether a caller's byte is in the ring, or comes within the wait; the
// carrier is watched meanwhile.
bool caller_byte_soon() {
    uint16_t reference = tick_count();
    uint16_t changes = 0;
    while (com_rx_empty()) {
        com_check_carrier();
        uint16_t now = tick_count();
        if (now != reference) {
            reference = now;
            if (++changes >= kSequenceWaitTicks) return false;
        }
    }
    return true;
}

uint8_t next_caller_byte() {
    return *ComPort.ring.read;
}

// The button, column and row of an X10 mouse report follow its M as three
// bytes of any value (from 32 up, past 127 beyond column 95): all three are
// taken, so none of them is typed.
void drop_mouse_report() {
    for (int i = 0; i < kX10MouseBytes && caller_byte_soon(); ++i) com_get_char();
}

// About half a second of the BIOS clock (18.2 ticks a second).
constexpr uint16_t kMenuEnterTicks = 9;

// Synchronet runs a door on the menu's digit alone, and the Enter the caller
// types after it reaches the door as its first input, where it would end the
// comment empty. That Enter is the first the caller sends, alone, and comes
// before the first prompt or at most half a second after the start; it is
// dropped. Anything else the caller sends first, or a key the sysop types,
// ends the watch, so typed-ahead text stays whole, and an Enter at the prompt
// after that ends the line.
bool menu_enter_dropped(int16_t byte) {
    if (DoorState.menu_enter_watch == kMenuEnterAfterCr) {
        DoorState.menu_enter_watch = kMenuEnterDone;
        return byte == '\n' || byte == 0;
    }
    if (byte == 0) return false;  // a NUL is nothing typed
    DoorState.menu_enter_watch = kMenuEnterDone;
    bool late = DoorState.prompt_drawn &&
                static_cast<uint16_t>(tick_count() - DoorState.start_ticks) > kMenuEnterTicks;
    if (late || (byte != '\r' && byte != '\n')) return false;
    if (byte == '\r') DoorState.menu_enter_watch = kMenuEnterAfterCr;
    sysop_log("an Enter alone came first, the one that picked the door from the BBS's menu: dropped");
    return true;
}
}  // namespace

void prompt_drawn() {
    if (DoorState.prompt_drawn) return;
    while (!DoorState.local_mode && !com_rx_empty()) {
        const uint8_t next = next_caller_byte();
        const bool line_end = next == '\n' || next == 0;
        const bool of_the_enter = DoorState.menu_enter_watch == kMenuEnterAfterCr   ? line_end
                                  : DoorState.menu_enter_watch == kMenuEnterWatched ? line_end || next == '\r'
                                                                                    : false;
        if (!of_the_enter) break;
        take_caller_key();
    }
    DoorState.prompt_drawn = 1;
}

bool local_key_waiting(uint16_t* key_word) {
    REGS regs{};
    regs.h.ah = 0x01;
    int86(0x16, &regs, &regs);
    if (regs.x.flags & kFlagZero) return false;
    if (key_word) *key_word = regs.x.ax;
    return true;
}

int16_t take_caller_key() {
    const int16_t byte = com_get_char();
    if (byte >= 0 && DoorState.menu_enter_watch != kMenuEnterDone && menu_enter_dropped(byte)) return 0;
    if (byte != kKeyEscape || DoorState.local_mode) return byte;
    if (!caller_byte_soon()) return kKeyEscape;
    const uint8_t opener = next_caller_byte();
    if (opener != kCsiOpener && opener != kSs3Opener) return kKeyEscape;  // Esc, then another key
    com_get_char();
    if (opener == kSs3Opener) {
        if (caller_byte_soon()) com_get_char();  // the letter that names the key
        return 0;
    }
    // Parameter bytes (30h-3Fh) and intermediate bytes (20h-2Fh), then the
    // final byte (40h-7Eh); the Linux console's F1 to F5 put another '['
    // first, and an M at once is a mouse report with three bytes after it.
    // A byte that cannot be in a sequence ends it and stays.
    bool first = true;
    while (caller_byte_soon()) {
        const uint8_t next = next_caller_byte();
        if (first && next == kX10MouseFinal) {
            com_get_char();
            drop_mouse_report();
            break;
        }
        if ((next >= 0x20 && next <= 0x3F) || (first && next == kCsiOpener)) {
            com_get_char();
        } else {
            if (next >= 0x40 && next <= 0x7E) com_get_char();
            break;
        }
        first = false;
    }
    return 0;
}

KeyCode kbd_read() {
    REGS regs{};
    regs.h.ah = 0x00;
    int86(0x16, &regs, &regs);
    if (regs.h.al != 0) return regs.h.al;
    return static_cast<KeyCode>(256 + regs.h.ah);
}

KeyCode key_pending() {
    uint16_t key_word = 0;
    if (local_key_waiting(&key_word)) return static_cast<KeyCode>(key_word & 0xFF);
    if (ComPort.ring.read != ComPort.ring.write) return *ComPort.ring.read;
    return 0;
}

KeyCode get_key() {
    status_clock_tick();
    check_time_left();

    KeyCode key;
    if (DoorState.local_mode || com_rx_empty()) {
        // A caller who hung up while the door waits is noticed here, not
        // only at the next byte sent or received.
        if (!DoorState.local_mode) com_check_carrier();
        if (!local_key_waiting(nullptr)) return 0;
        key = kbd_read();
        if (key == 255 || key >= 256) return hot_key(key);
        DoorState.menu_enter_watch = kMenuEnterDone;  // the sysop typed: the caller's Enter is an answer
    } else {
        int16_t byte = take_caller_key();
        if (byte <= 0) return 0;  // a NUL from the caller, or a key's sequence, means nothing
        key = byte;
    }
    if (!DoorState.chat_active && DoorState.no_upcase == 0 && key >= 'a' && key <= 'z')
        key = static_cast<KeyCode>(key - 32);
    return key;
}

void input_line(char* buffer) {
    prompt_drawn();
    out_color(kColorWhite);
    auto room = static_cast<int16_t>(std::strlen(buffer));
    int16_t column = 0;
    DoorState.last_activity = crt::time(nullptr);

    for (;;) {
        KeyCode key;
        while ((key = get_key()) == 0) check_inactivity();
        if (key == kKeyStatusPage) {
            out_color(kColorWhite);
        } else if (key == kKeyBackspace || key == kKeyDelete) {
            // Most terminals send DEL for the Backspace key.
            if (column > 0) {
                out_backspaces(1);
                --column;
                buffer[column] = ' ';
            }
        } else if (key == kKeyEnter) {
            break;
        } else if (((key >= 32 && key <= 126) || (key >= 128 && key <= kLastCp437Letter)) && column < room) {
            // ASCII, and the CP437 letters a DOS terminal program sends for
            // accented ones (what a UTF-8 caller's letters become too).
            buffer[column] = static_cast<char>(key);
            crt::putchar(key);
            if (!DoorState.local_mode) com_put_char(static_cast<uint8_t>(key));
            ++column;
        }
    }
    trim_right(buffer);
    out_newlines(1);
}

void press_any_key() {
    out_line(DoorState.ansi ? kAnyKeyPromptAnsi : kAnyKeyPromptPlain, 0, 0);
    prompt_drawn();
    DoorState.last_activity = crt::time(nullptr);
    for (;;) {
        check_inactivity();
        KeyCode key = get_key();
        if ((key >= 32 && key <= 126) || key == kKeyEnter || key == kKeyCtrlX || key == kKeyCtrlK) break;
    }
    if (DoorState.ansi)
        out_color(kAnyKeyErase);
    else
        out_backspaces(kAnyKeyPromptWidth);
    out_color(kColorYellow);
}
