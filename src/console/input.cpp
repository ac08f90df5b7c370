// The merged key reader, the line editor and the press-any-key prompt. Every
// wait for a key is a loop around get_key, which is also where the periodic
// work happens: the status clock, the time left, the sysop's hot keys.
#include "console/input.h"

#include <cstring>

#include "console/hot_keys.h"
#include "console/output.h"
#include "door/door_state.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "serial/uart_driver.h"
#include "supervise/status_bar.h"
#include "supervise/time_limits.h"

namespace {
constexpr const char* kAnyKeyPromptAnsi = "\x1b[1;33;40mPress [\x1b[31mAny Key\x1b[33m] To Continue\x1b[0m ";
constexpr const char* kAnyKeyPromptPlain = "Press [Any Key] To Continue ";
constexpr const char* kAnyKeyErase = "\x1b[28D\x1b[K";
constexpr int16_t kAnyKeyPromptWidth = 28;

bool local_key_waiting(uint16_t* key_word) {
    REGS regs{};
    regs.h.ah = 0x01;
    int86(0x16, &regs, &regs);
    if (regs.x.flags & kFlagZero) return false;
    if (key_word) *key_word = regs.x.ax;
    return true;
}
}  // namespace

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
    } else {
        int16_t byte = com_get_char();
        if (byte <= 0) return 0;  // a NUL from the caller means nothing
        key = byte;
    }
    if (!DoorState.chat_active && DoorState.no_upcase == 0 && key >= 'a' && key <= 'z')
        key = static_cast<KeyCode>(key - 32);
    return key;
}

void input_line(char* buffer) {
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
        } else if (key >= 32 && key <= 126 && column < room) {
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
