// The DOOR32.SYS reader: the eleven-line drop file of today's BBSes for
// native doors. 1 comm type (0 local, 1 serial, 2 telnet), 2 the comm or
// socket handle, 3 the rate, 4 the BBS software, 5 the user record number,
// 6 the caller's real name, 7 the alias, 8 the security level, 9 minutes
// left, 10 the emulation (0 ASCII, 1 ANSI and up), 11 the node. Every line is
// read whole, so a blank line never shifts the ones after it. What the file
// does not carry keeps the value a DOOR.SYS without it gives.
#include <cstdio>
#include <cstdlib>

#include "door/door_start.h"
#include "door/door_state.h"
#include "door/text_reads.h"
#include "pc/crt.h"

namespace {
constexpr int kNameLine = 6;
constexpr int kLineCount = 11;

int32_t number(const char* line) {
    return static_cast<int32_t>(std::strtol(line, nullptr, 10));
}
}  // namespace

int16_t read_door32_sys() {
    char path[sizeof DoorState.bbs_dir + 16];
    std::snprintf(path, sizeof path, "%s\\DOOR32.SYS", DoorState.bbs_dir);
    crt::FILE* file = crt::fopen(path, "rt");
    if (!file) return kDropFileMissing;
    DoorState.door32 = 1;
    copy_field(DoorState.drop_file, "DOOR32.SYS");
    DoorState.comm_handle = -1;

    char lines[kLineCount][kLineReadLimit + 1] = {};
    int lines_read = 0;
    while (lines_read < kLineCount &&
           read_line(file, lines[lines_read], sizeof lines[lines_read], 0) != kReadEndOfFile)
        ++lines_read;
    crt::fclose(file);
    if (lines_read < kNameLine) return kDropFileTooShort;

    DoorState.comm_type = static_cast<int16_t>(number(lines[0]));
    DoorState.local_mode = DoorState.comm_type == 0 ? 1 : 0;
    DoorState.com_index = 0;  // the caller's line is COM1
    DoorState.comm_handle = number(lines[1]);
    // The rate as the unsigned number it is, in the same 16-bit fields a
    // DOOR.SYS rate goes into.
    auto rate = static_cast<uint32_t>(std::strtoul(lines[2], nullptr, 10));
    DoorState.caller_rate = static_cast<int32_t>(rate);
    DoorState.caller_baud = static_cast<int16_t>(static_cast<uint16_t>(rate));
    DoorState.port_baud = static_cast<uint16_t>(rate);
    DoorState.user_record = number(lines[4]);
    char name[33];  // at most 32 characters, as in DOOR.SYS
    copy_field(name, lines[5]);
    copy_field(DoorState.user_name, name);
    split_user_name();
    copy_field(DoorState.alias, lines[6]);
    if (lines_read > 7) DoorState.security_level = static_cast<int16_t>(number(lines[7]));
    if (lines_read > 8) DoorState.minutes_left = static_cast<int16_t>(number(lines[8]));
    if (lines_read > 9) DoorState.ansi = number(lines[9]) >= 1 ? 1 : 0;
    if (lines_read > 10) DoorState.node = static_cast<int16_t>(number(lines[10]));
    DoorState.start_time_adjust = DoorState.time_adjust;
    return 0;
}
