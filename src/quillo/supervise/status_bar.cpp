// The status bar is drawn through the console's standard output, so the ANSI
// driver gives it its colours; the clock is rewritten cell by cell with the
// video BIOS so that it keeps the bar's attributes. screen_guard sits in front
// of the video BIOS for every program on the machine, the door's own console
// output and a DOS shell started from it alike.
#include "supervise/status_bar.h"

#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "console/paging.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"

StatusBarRecord StatusBar;

namespace {

constexpr uint8_t kVideo = 0x10;
constexpr uint8_t kSetCursor = 0x02;
constexpr uint8_t kReadCursor = 0x03;
constexpr uint8_t kScrollUp = 0x06;
constexpr uint8_t kWriteCharacter = 0x0A;
constexpr uint8_t kTeletype = 0x0E;

constexpr uint8_t kLastWorkRow = 22;
constexpr uint8_t kBarRow = 23;
constexpr uint8_t kLastRow = 24;
constexpr uint8_t kLastColumn = 79;
constexpr uint8_t kBarAttribute = 0x70;    // black on light grey
constexpr uint8_t kBlankAttribute = 0x07;  // light grey on black
constexpr uint8_t kClockColumn = 74;
constexpr int kClockCharacters = 5;
constexpr int32_t kClockRefreshSeconds = 60;

// A bar line may take 79 columns: writing the last cell of row 24 would
// scroll the whole screen, and the first line's own line feed must be the
// one that takes the cursor to row 24.
constexpr size_t kBarLineColumns = 79;
// Where page 0 puts the start clock, and the blanks its lines normally have
// in front of what is right-aligned.
constexpr int kStartClockColumn = 67;
constexpr int kKeysHintBlanks = 8;
constexpr size_t kPasswordColumns = 12;

constexpr const char* kBarColor = "\x1b[0;30;47m";
constexpr const char* kBlinkColor = "\x1b[30;47;5m";

struct CursorPlace {
    uint8_t row, column;
};

CursorPlace read_cursor() {
    REGS regs{};
    regs.h.ah = kReadCursor;
    regs.h.bh = 0;
    int86(kVideo, &regs, &regs);
    return {regs.h.dh, regs.h.dl};
}

void set_cursor(uint8_t row, uint8_t column) {
    REGS regs{};
    regs.h.ah = kSetCursor;
    regs.h.bh = 0;
    regs.h.dh = row;
    regs.h.dl = column;
    int86(kVideo, &regs, &regs);
}

void refresh_clock_text() {
    char now[9];
    crt::strtime(now);
    now[5] = '\0';  // hh:mm
    copy_field(DoorState.status_clock, now);
}

void clear_bar() {
    REGS regs{};
    regs.h.ah = kScrollUp;
    regs.h.al = 0;  // blank the window
    regs.h.bh = kBarAttribute;
    regs.h.ch = kBarRow;
    regs.h.cl = 0;
    regs.h.dh = kLastRow;
    regs.h.dl = kLastColumn;
    int86(kVideo, &regs, &regs);
}

// The length of an ESC [ ... sequence starting at text (0 when none starts there).
size_t sequence_length(const char* text) {
    if (text[0] != '\x1b' || text[1] != '[') return 0;
    size_t length = 2;
    while (text[length] != '\0') {
        const auto byte = static_cast<unsigned char>(text[length++]);
        if (byte >= 0x40 && byte <= 0x7E) break;
    }
    return length;
}

// Cuts a bar text after `columns` visible characters; its colour sequences
// up to there stay whole.
void cut_to_columns(char* text, size_t columns) {
    size_t shown = 0;
    char* at = text;
    while (*at) {
        const size_t sequence = sequence_length(at);
        if (sequence) {
            at += sequence;
            continue;
        }
        if (shown == columns) {
            *at = '\0';
            return;
        }
        ++shown;
        ++at;
    }
}

// One line of the bar on the standard output; the first of a page ends with
// the line feed that takes the cursor to row 24.
void print_bar_line(char* text, bool line_feed) {
    cut_to_columns(text, kBarLineColumns);
    crt::printf(line_feed ? "%s\n" : "%s", text);
}

// Blanks between a line's fields and what stands right-aligned after them:
// the normal run, less what wider fields took, never fewer than one.
int blanks_after(const char* fields, size_t normal_width, int normal_blanks) {
    const size_t width = std::strlen(fields);
    const size_t over = width > normal_width ? width - normal_width : 0;
    return over >= static_cast<size_t>(normal_blanks) ? 1 : normal_blanks - static_cast<int>(over);
}

void draw_main_page() {
    const char* clock = DoorState.status_clock;
    char fields[128];
    // The connect rate as DOOR.SYS gives it: 38400, 57600 and 115200 alike.
    if (DoorState.local_mode)
        std::snprintf(fields, sizeof fields, "%2d (%-5s) %-35.35s", DoorState.node, "Local",
                      DoorState.user_name);
    else
        std::snprintf(fields, sizeof fields, "%2d (%5ld) %-35.35s", DoorState.node,
                      static_cast<long>(DoorState.caller_rate), DoorState.user_name);
    // Node, rate and name take 46 columns; a node too wide for its field
    // takes from the blanks, so both clocks keep their columns.
    const int blanks = kStartClockColumn - static_cast<int>(std::strlen(fields));
    char line[256];
    std::snprintf(line, sizeof line, "%s%s%*s%-5.5s  %c%c%s%c%s%c%c", kBarColor, fields, blanks, "",
                  DoorState.start_clock, clock[0], clock[1], kBlinkColor, clock[2], kBarColor, clock[3],
                  clock[4]);
    print_bar_line(line, true);

    std::snprintf(fields, sizeof fields, " %s  TO = %4ld    Level = %3d    U = %4ld    D = %4ld",
                  DoorState.last_call_date, static_cast<long>(DoorState.times_on), DoorState.security_level,
                  static_cast<long>(DoorState.uploads), static_cast<long>(DoorState.downloads));
    // With an eight-character date and four-digit counts the fields take 59
    // columns; larger counts take from the blanks before the hint.
    std::snprintf(line, sizeof line, "%s%*s[End]=Keys", fields, blanks_after(fields, 59, kKeysHintBlanks),
                  "");
    print_bar_line(line, false);
}

void draw_keys_page() {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%s            [F5] = Dos Shell        [F8] = Twit            [F10] = Chat", kBarColor);
    print_bar_line(line, true);
    std::snprintf(line, sizeof line,
                  "%s          [Home] = User Info      [CF10] = Answer Page      [\x18\x19] = Time",
                  kBarColor);
    print_bar_line(line, false);
}

void draw_details_page() {
    char line[256];
    std::snprintf(line, sizeof line, "%s %-29s   Home : %-13s   Bus : %-13s", kBarColor, DoorState.city,
                  DoorState.home_phone, DoorState.data_phone);
    print_bar_line(line, true);
    // The password is never shown: one asterisk for each of its characters.
    char masked[sizeof DoorState.password];
    const size_t length = std::strlen(DoorState.password);
    std::memset(masked, '*', length);
    masked[length] = '\0';
    std::snprintf(line, sizeof line, " Pwrd : %-*s     Subscription : %s       Page : %d",
                  static_cast<int>(kPasswordColumns), masked, DoorState.expiration_date,
                  DoorState.page_length);
    print_bar_line(line, false);
}

void pass_on(REGS& regs) {
    DoorState.saved_video_vector(regs);
}

// The work area moves up a line with the guard's own video calls let through.
void scroll_for_caller() {
    StatusBar.guard_busy = 1;
    scroll_work_area();
    StatusBar.guard_busy = 0;
}

}  // namespace

void status_show(int16_t page) {
    refresh_clock_text();
    DoorState.status_busy = 1;
    const CursorPlace place = read_cursor();
    set_cursor_visible(0);
    const bool known = page == 0 || page == 1 || page == 2 || page == 4;
    if (known && !(page == 1 && DoorState.status_main_page)) clear_bar();
    set_cursor(kBarRow, 0);
    switch (page) {
        case 0:
        case 1:
            draw_main_page();
            DoorState.status_main_page = 1;
            break;
        case 2:
            draw_keys_page();
            DoorState.status_main_page = 0;
            break;
        case 4:
            draw_details_page();
            DoorState.status_main_page = 0;
            break;
        default: break;
    }
    set_cursor_visible(1);
    set_cursor(place.row, place.column);
    DoorState.status_busy = 0;
    out_local(kColorYellow);
}

void status_clock_tick() {
    const int32_t now = crt::time(nullptr);
    if (StatusBar.status_first_tick) {
        StatusBar.status_last_refresh = now;
        StatusBar.status_first_tick = 0;
        return;
    }
    if (!DoorState.status_main_page) return;
    const int32_t since = clock_difference(now, StatusBar.status_last_refresh);
    if (since < kClockRefreshSeconds) return;  // a clock set back waits, too
    StatusBar.status_last_refresh = now;
    refresh_clock_text();

    DoorState.status_busy = 1;
    const CursorPlace place = read_cursor();
    set_cursor_visible(0);
    set_cursor(kBarRow, kClockColumn);
    for (int i = 0; i < kClockCharacters; ++i) {
        // Character only: each cell keeps its attribute, the colon its blink.
        REGS regs{};
        regs.h.ah = kWriteCharacter;
        regs.h.al = static_cast<uint8_t>(DoorState.status_clock[i]);
        regs.h.bh = 0;
        regs.x.cx = 1;
        int86(kVideo, &regs, &regs);
        set_cursor(kBarRow, static_cast<uint8_t>(kClockColumn + 1 + i));
    }
    set_cursor(place.row, place.column);
    set_cursor_visible(1);
    DoorState.status_busy = 0;
}

void screen_guard(REGS& regs) {
    // Only three functions can reach the bar; every other call (the cursor
    // read and the cell write of each character drawn) goes straight on.
    const uint8_t function = regs.h.ah;
    if ((function != kSetCursor && function != kScrollUp && function != kTeletype) || StatusBar.guard_busy ||
        DoorState.status_busy) {
        pass_on(regs);
        return;
    }
    switch (function) {
        case kSetCursor:
            if (regs.h.dh > kLastWorkRow) {
                // Whatever column was asked for, the cursor starts the new bottom line.
                scroll_for_caller();
                regs.h.dh = kLastWorkRow;
                regs.h.dl = 0;
            }
            break;
        case kScrollUp:
            if (regs.h.dh > kLastWorkRow) {
                regs.h.dh = kLastWorkRow;
                regs.h.dl = kLastColumn;
            }
            break;
        case kTeletype:
            if (regs.h.al == '\n' && read_cursor().row == kLastWorkRow) {
                // The line feed is not written: the work area moves up instead,
                // and the caller gets the registers of a cursor read.
                regs.x.ax = kReadCursor << 8;
                regs.x.bx = 0;
                scroll_for_caller();
                regs.h.dh = kLastWorkRow;
                regs.h.dl = 0;
            }
            break;
        default: break;
    }
    pass_on(regs);
}

void scroll_work_area() {
    REGS regs{};
    regs.h.ah = kScrollUp;
    regs.h.al = 1;
    regs.h.bh = kBlankAttribute;
    regs.h.ch = 0;
    regs.h.cl = 0;
    regs.h.dh = kLastWorkRow;
    regs.h.dl = kLastColumn;
    int86(kVideo, &regs, &regs);
    set_cursor(kLastWorkRow, 0);
}
