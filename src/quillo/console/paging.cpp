// Paged output. Every newline passes through more_check, which counts lines
// against the caller's page length, picks up the sysop's hot keys while output
// runs and, while a display file is shown, stops at each screenful with a MORE
// prompt. display_file shows a text file with that paging.
#include "console/paging.h"

#include <cstdio>
#include <cstring>

#include "console/hot_keys.h"
#include "console/input.h"
#include "console/output.h"
#include "door/door_start.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "serial/uart_driver.h"
#include "supervise/node_status.h"
#include "supervise/status_bar.h"
#include "supervise/time_limits.h"

namespace {
constexpr const char* kMorePromptAnsi =
    "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, "
    "[\x1b[31mC\x1b[33m]ontinous\x1b[0m ";
constexpr const char* kMorePromptPlain = "MORE - [Y]es, [N]o, [C]ontinous ";
constexpr const char* kMoreRedisplayPromptAnsi =
    "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, [\x1b[31mC\x1b[33m]ontinous, "
    "[\x1b[31mR\x1b[33m]edisplay\x1b[0m ";
constexpr const char* kMoreRedisplayPromptPlain = "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ";
constexpr int16_t kMorePromptWidth = 32;
constexpr int16_t kMoreRedisplayPromptWidth = 45;
constexpr size_t kDisplayBufferBytes = 4096;

constexpr uint8_t kModePlain = 0;
constexpr uint8_t kModeRedisplay = 1;
constexpr uint8_t kModeAnyKey = 2;

// Home, End, PgDn, PgUp and F1 to F10 act in the middle of output: a local
// key waiting with one of their scan codes.
bool hot_key_waiting() {
    uint16_t key_word = 0;
    if (!local_key_waiting(&key_word)) return false;
    const auto key = static_cast<KeyCode>(256 + (key_word >> 8));
    return key == kKeyHome || key == kKeyEnd || key == kKeyPgDn || key == kKeyPgUp ||
           (key >= kKeyF1 && key <= kKeyF10);
}

bool is_stop_key(KeyCode key) {
    return key == kKeyCtrlK || key == kKeyCtrlX;
}

// In continuous output a Ctrl-K or Ctrl-X waiting at a page boundary, from
// either side, brings the MORE prompt back and is taken; any other key is
// only looked at and stays for whoever reads next, so nothing typed ahead
// (a caller who types or pastes the next comment line) is lost.
bool stop_key_taken() {
    uint16_t key_word = 0;
    if (local_key_waiting(&key_word) && is_stop_key(static_cast<KeyCode>(key_word & 0xFF))) {
        kbd_read();
        return true;
    }
    if (!DoorState.local_mode && !com_rx_empty() && is_stop_key(*ComPort.ring.read)) {
        take_caller_key();
        return true;
    }
    return false;
}

void erase_prompt(int16_t width) {
    if (DoorState.ansi) {
        char erase[16];
        std::snprintf(erase, sizeof erase, "\x1b[%dD\x1b[K", width);
        out_color(erase);
    } else {
        out_backspaces(width);
    }
}

void more_prompt() {
    bool redisplay_mode = DoorState.display_mode == kModeRedisplay;
    const char* prompt = redisplay_mode
                             ? (DoorState.ansi ? kMoreRedisplayPromptAnsi : kMoreRedisplayPromptPlain)
                             : (DoorState.ansi ? kMorePromptAnsi : kMorePromptPlain);
    out_line(prompt, 0, 0);
    prompt_drawn();
    char activity[sizeof NodeStatus.activity];
    copy_field(activity, NodeStatus.activity);
    node_status_doing("MORE");
    KeyCode key;
    for (;;) {
        check_inactivity();
        key = get_key();
        if (key == kKeyEnter || key == 'Y' || key == 'N' || key == 'C' || key == ' ') break;
        if (key == 'R' && redisplay_mode) break;
    }
    node_status_doing(activity);
    erase_prompt(redisplay_mode ? kMoreRedisplayPromptWidth : kMorePromptWidth);
    out_color(kColorYellow);
    if (key == 'N') {
        out_newlines(1);
        DoorState.abort_display = 1;
        DoorState.nonstop = 0;
    } else if (key == 'C') {
        DoorState.nonstop = 1;
    } else if (key == 'R') {
        DoorState.redisplay = 1;
    }
}
}  // namespace

void more_check() {
    ++DoorState.line_count;
    if (hot_key_waiting()) get_key();
    if (DoorState.line_count < DoorState.page_length) return;

    DoorState.line_count = 0;
    if (DoorState.page_length == 0) DoorState.nonstop = 1;
    if (DoorState.nonstop && stop_key_taken()) DoorState.nonstop = 0;
    if (DoorState.nonstop) return;
    DoorState.last_activity = crt::time(nullptr);
    if (!DoorState.paging) return;

    set_cursor_visible(1);
    if (DoorState.display_mode == kModeAnyKey) {
        press_any_key();
    } else {
        more_prompt();
    }
    set_cursor_visible(0);
}

void out_char(uint8_t c) {
    dos_console_byte(c);
    if (!DoorState.local_mode) com_put_char(c);
    if (c == '\n') more_check();
}

void display_file(const char* name) {
    // The graphics twin is the name with G appended; a name too long for the
    // path buffer to hold that is shown as it is.
    char twin[40];
    const char* path = name;
    if (DoorState.ansi && std::strlen(name) + 2 <= sizeof twin) {
        std::snprintf(twin, sizeof twin, "%sG", name);
        // A twin there that DOS will not open (a pipe in its place) leaves
        // the plain file to be shown.
        int handle = -1;
        if (file_missing(twin) == 0 && dos_open(twin, kOpenRead | kShareDenyNone, &handle) == 0) {
            dos_close(handle);
            path = twin;
        }
    }

    out_newlines(1);
    status_clock_tick();
    crt::FILE* file = crt::fopen(path, "rb");
    if (!file) return;
    char* buffer = static_cast<char*>(crt::malloc(kDisplayBufferBytes));
    if (buffer) crt::setvbuf(file, buffer, crt::kIoFullBuffering, kDisplayBufferBytes);

    DoorState.paging = 1;
    DoorState.abort_display = 0;
    DoorState.nonstop = 0;
    DoorState.line_count = 0;
    out_color(kColorYellow);

    int first = crt::fgetc(file);
    if (first == '{') {
        DoorState.paging = 0;  // no prompts at all
    } else if (first == '@') {
        DoorState.display_mode = kModeAnyKey;
    } else {
        if (first != crt::kEof) out_char(static_cast<uint8_t>(first));
        DoorState.display_mode = kModeRedisplay;
    }
    set_cursor_visible(0);

    while (!crt::feof(file) && !DoorState.abort_display) {
        int c = crt::fgetc(file);
        if (c == crt::kEof) break;
        if (c != 26) out_char(static_cast<uint8_t>(c));
        if (DoorState.redisplay) {
            crt::rewind(file);
            DoorState.redisplay = 0;
        }
        if (DoorState.display_mode == kModeAnyKey) continue;
        if (key_pending() == 0) continue;

        KeyCode key = 0;
        if (local_key_waiting(nullptr)) {
            key = kbd_read();
            if (DoorState.nonstop && !is_stop_key(key)) continue;
        }
        if (!DoorState.local_mode && !com_rx_empty()) {
            // The caller's byte is only looked at, and taken when it stops
            // the display: what the caller types ahead is for the prompt
            // that follows the file.
            if (!is_stop_key(key_pending())) continue;
            key = take_caller_key();
        }
        if (is_stop_key(key)) {
            DoorState.line_count = 0;
            out_newlines(1);
            break;
        }
    }

    DoorState.paging = 0;
    set_cursor_visible(1);
    crt::fclose(file);
    if (buffer) crt::free(buffer);
    DoorState.display_mode = kModePlain;
    DoorState.redisplay = 0;
    out_newlines(1);
}

int16_t set_cursor_visible(uint8_t on) {
    REGS regs{};
    if (!on) {
        regs.h.ah = 0x01;
        regs.x.cx = 0x2000;  // start line bit 5: no cursor
        int86(0x10, &regs, &regs);
        return 1;
    }
    regs.h.ah = 0x0F;
    int86(0x10, &regs, &regs);
    uint16_t shape = regs.h.al == 7 ? 0x0C0D : 0x0607;
    regs = REGS{};
    regs.h.ah = 0x01;
    regs.x.cx = shape;
    int86(0x10, &regs, &regs);
    return 1;
}
