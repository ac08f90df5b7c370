// The DOOR32.SYS reader: the eleven-line drop file of today's BBSes for
// native doors. 1 comm type (0 local, 1 serial, 2 telnet), 2 the comm or
// socket handle, 3 the rate, 4 the BBS software, 5 the user record number,
// 6 the caller's real name, 7 the alias, 8 the security level, 9 minutes
// left, 10 the emulation (0 ASCII, 1 ANSI and up), 11 the node. Every line is
// read whole, so a blank line never shifts the ones after it. Lines 1 to 9
// must be there; what the file does not carry keeps the value a DOOR.SYS
// without it gives.
#include <cstdio>
#include <cstdlib>

#include "door/door_start.h"
#include "door/door_state.h"
#include "door/drop_lines.h"

namespace {
constexpr int kNameLine = 6;
constexpr int kTimeLeftLine = 9;
constexpr int kLineCount = 11;
constexpr int32_t kHighestHandle = 2147483647;

DropLines lines;

int32_t number(const char* line) {
    return static_cast<int32_t>(std::strtol(line, nullptr, 10));
}

// Line 2: a whole decimal number, -1 for no handle or a descriptor from 0 up,
// with nothing else on the line but blanks around it.
bool read_handle(const char* text, int32_t* handle) {
    while (drop_blank(*text)) ++text;
    bool negative = *text == '-';
    if (negative) ++text;
    int64_t value = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
        value = value * 10 + (*text - '0');
        if (value > kHighestHandle) return false;
    }
    while (drop_blank(*text)) ++text;
    if (digits == 0 || *text != '\0') return false;
    if (negative && value != 1) return false;
    *handle = static_cast<int32_t>(negative ? -value : value);
    return true;
}
}  // namespace

int16_t read_door32_sys(const char* path) {
    if (!read_drop_lines(path, kLineCount, kDropDoor32Sys, "DOOR32.SYS", &lines)) return kDropFileRefused;
    DoorState.comm_handle = -1;

    if (int16_t short_file = drop_lines_short(lines, kNameLine, kTimeLeftLine)) return short_file;
    if (!read_handle(drop_line(lines, 2), &DoorState.comm_handle)) {
        drop_file_refused("%s in %s: line 2 \"%s\" is not a handle (a whole number, -1 for none)",
                          DoorState.drop_file_name, DoorState.bbs_dir, drop_line(lines, 2));
        return kDropFileBadLine;
    }

    DoorState.comm_type = static_cast<int16_t>(number(drop_line(lines, 1)));
    DoorState.local_mode = DoorState.comm_type == 0 ? 1 : 0;
    DoorState.com_index = 0;  // the caller's line is COM1
    // The rate as the unsigned number it is, in the same 16-bit fields a
    // DOOR.SYS rate goes into.
    auto rate = static_cast<uint32_t>(std::strtoul(drop_line(lines, 3), nullptr, 10));
    DoorState.caller_rate = static_cast<int32_t>(rate);
    DoorState.caller_baud = static_cast<int16_t>(static_cast<uint16_t>(rate));
    DoorState.port_baud = static_cast<uint16_t>(rate);
    DoorState.user_record = number(drop_line(lines, 5));
    char name[33];  // at most 32 characters, as in DOOR.SYS
    copy_field(name, drop_line(lines, 6));
    copy_field(DoorState.user_name, name);
    split_user_name();
    copy_field(DoorState.alias, drop_line(lines, 7));
    DoorState.security_level = static_cast<int16_t>(number(drop_line(lines, 8)));
    DoorState.minutes_left = static_cast<int16_t>(number(drop_line(lines, 9)));
    if (lines.count > 9) DoorState.ansi = number(drop_line(lines, 10)) >= 1 ? 1 : 0;
    if (lines.count > 10) DoorState.node = static_cast<int16_t>(number(drop_line(lines, 11)));
    DoorState.start_time_adjust = DoorState.time_adjust;
    return 0;
}
