// The DORINFOn.DEF reader: the drop file of RBBS, QuickBBS and Maximus, which
// WWIV, Magicka, Mystic and ViSiON/3 still write (as DORINFO1.DEF, on every
// node). 1 the BBS's name, 2 and 3 the sysop's first and last name, 4 the
// port (COM0 local, COMn), 5 "<rate> BAUD,N,8,1", 6 0, 7 and 8 the caller's
// first and last name (an alias alone on line 7 where the BBS uses aliases),
// 9 where the caller calls from, 10 graphics (0 none, 1 ANSI), 11 the
// security level, 12 minutes left, 13 -1 (not always there). Lines 1 to 12
// must be there.
#include <cstring>

#include "door/door_start.h"
#include "door/door_state.h"
#include "door/drop_lines.h"
#include "pc/program/crt.h"

namespace {
constexpr int kNameLine = 7;
constexpr int kTimeLeftLine = 12;
constexpr int kLineCount = 13;

DropLines lines;

// A name part without the blanks around it, appended to text (a blank
// between parts).
void append_part(char* text, size_t size, const char* part) {
    while (drop_blank(*part)) ++part;
    size_t length = std::strlen(part);
    while (length > 0 && drop_blank(part[length - 1])) --length;
    if (length == 0) return;
    size_t used = std::strlen(text);
    if (used > 0 && used + 1 < size) text[used++] = ' ';
    if (used + length >= size) length = size - 1 - used;
    std::memcpy(text + used, part, length);
    text[used + length] = '\0';
}

// "COM0" (a local call) or "COMn", in either case, a colon allowed after
// it; -1 when the line is no port.
int port_number(const char* line) {
    while (drop_blank(*line)) ++line;
    if ((line[0] | 0x20) != 'c' || (line[1] | 0x20) != 'o' || (line[2] | 0x20) != 'm') return -1;
    const char* digits = line + 3;
    int port = 0;
    int count = 0;
    for (; *digits >= '0' && *digits <= '9' && count < 3; ++digits, ++count)
        port = port * 10 + (*digits - '0');
    if (count == 0) return -1;
    if (*digits == ':') ++digits;
    while (drop_blank(*digits)) ++digits;
    return *digits == '\0' ? port : -1;
}

// The node a file's name gives: RBBS writes DORINFOn.DEF for node n. Other
// BBSes write DORINFO1.DEF on every node, so the node the machine was given
// (--node) counts before that 1.
int16_t node_of_name() {
    char digit = DoorState.drop_file[7];
    if (digit < '1' || digit > '9') return 0;
    if (digit == '1') {
        const char* given = crt::getenv("QUILLONODE");
        if (given && *given) return 0;
    }
    return static_cast<int16_t>(digit - '0');
}
}  // namespace

int16_t read_dorinfo_def(const char* path) {
    if (!read_drop_lines(path, kLineCount, kDropDorinfoDef, "DORINFO1.DEF", &lines)) return kDropFileRefused;
    // The digit as the disk holds it: DORINFO3.DEF is node 3's.
    if (std::strlen(DoorState.drop_file_name) == 12) DoorState.drop_file[7] = DoorState.drop_file_name[7];

    if (int16_t short_file = drop_lines_short(lines, kNameLine, kTimeLeftLine)) return short_file;
    int port = port_number(drop_line(lines, 4));
    if (port < 0) {
        drop_file_refused("%s in %s: line 4 \"%s\" is not a port (COM0 for a local call, COM1 and up)",
                          DoorState.drop_file_name, DoorState.bbs_dir, drop_line(lines, 4));
        return kDropFileBadLine;
    }
    int32_t rate = 0;
    int32_t graphics = 0;
    int32_t level = 0;
    int32_t minutes = 0;
    if (!drop_number(lines, 5, NumberForm::kLeading, "the rate, as in 38400 BAUD,N,8,1", &rate) ||
        !drop_number(lines, 10, NumberForm::kWhole, "graphics: 0 none, 1 ANSI", &graphics) ||
        !drop_number(lines, 11, NumberForm::kWhole, "the security level", &level) ||
        !drop_number(lines, 12, NumberForm::kWhole, "the caller's minutes left", &minutes))
        return kDropFileBadLine;

    char sysop[sizeof DoorState.user_name] = "";
    append_part(sysop, sizeof sysop, drop_line(lines, 2));
    append_part(sysop, sizeof sysop, drop_line(lines, 3));
    char sysop_first[16];  // the first word only, as DOOR.SYS gives it
    word_of(sysop, sysop_first, sizeof sysop_first);
    copy_field(DoorState.sysop_name, sysop_first);

    DoorState.local_mode = port == 0 ? 1 : 0;
    DoorState.com_index = static_cast<int16_t>(port == 0 ? 0 : port - 1);
    DoorState.caller_rate = rate;
    DoorState.caller_baud = static_cast<int16_t>(static_cast<uint16_t>(rate));
    DoorState.port_baud = static_cast<uint16_t>(rate);

    char name[33] = "";  // at most 32 characters, as in DOOR.SYS
    append_part(name, sizeof name, drop_line(lines, 7));
    append_part(name, sizeof name, drop_line(lines, 8));
    copy_field(DoorState.user_name, name);
    split_user_name();
    char city[31];
    copy_field(city, drop_line(lines, 9));
    copy_field(DoorState.city, city);
    DoorState.ansi = graphics >= 1 ? 1 : 0;
    DoorState.security_level = word_within(level);
    DoorState.minutes_left = word_within(minutes);
    DoorState.node = node_of_name();
    DoorState.start_time_adjust = DoorState.time_adjust;
    return 0;
}
