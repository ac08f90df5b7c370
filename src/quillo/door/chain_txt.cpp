// The CHAIN.TXT reader: WWIV's own drop file. 1 the user number, 2 the
// alias, 3 the real name, 4 the callsign, 5 age, 6 sex, 7 gold, 8 the last
// call, 9 columns, 10 rows, 11 the security level, 12 co-sysop, 13 sysop,
// 14 ANSI (0 or 1), 15 remote (0 or 1), 16 seconds left ("    3600.00"),
// 17 to 19 folders and the sysop's log, 20 the rate ("KB" for a local call),
// 21 the COM port, 22 the BBS's name, 23 the sysop's name, then times, counts
// and the port's rate on 31. Lines 1 to 16 must be there; from 17 on, what
// is not there keeps its start value.
#include "door/door_start.h"
#include "door/door_state.h"
#include "door/drop_lines.h"

namespace {
constexpr int kNameLine = 3;
constexpr int kTimeLeftLine = 16;
constexpr int kRateLine = 20;
constexpr int kPortLine = 21;
constexpr int kSysopLine = 23;
constexpr int kPortRateLine = 31;
constexpr int kLineCount = 31;

DropLines lines;

// The line is "KB", WWIV's word for a local call's rate.
bool local_rate(const char* line) {
    while (drop_blank(*line)) ++line;
    if ((line[0] | 0x20) != 'k' || (line[1] | 0x20) != 'b') return false;
    for (line += 2; drop_blank(*line);) ++line;
    return *line == '\0';
}

// The lines that are there of those from 17 on; false on one that holds no
// number where it needs one.
bool read_optional_lines(int32_t* rate, int32_t* port, int32_t* port_rate) {
    if (lines.count >= kRateLine && !local_rate(drop_line(lines, kRateLine)) &&
        !drop_number(lines, kRateLine, NumberForm::kLeading, "the rate, KB for a local call", rate))
        return false;
    if (lines.count >= kPortLine &&
        !drop_number(lines, kPortLine, NumberForm::kWhole, "the COM port, 0 for none", port))
        return false;
    if (lines.count >= kPortRateLine &&
        !drop_number(lines, kPortRateLine, NumberForm::kLeading, "the port's rate", port_rate))
        return false;
    return true;
}
}  // namespace

int16_t read_chain_txt(const char* path) {
    if (!read_drop_lines(path, kLineCount, kDropChainTxt, "CHAIN.TXT", &lines)) return kDropFileRefused;

    if (int16_t short_file = drop_lines_short(lines, kNameLine, kTimeLeftLine)) return short_file;
    int32_t user = 0;
    int32_t rows = 0;
    int32_t level = 0;
    int32_t ansi = 0;
    int32_t remote = 0;
    int32_t seconds = 0;
    int32_t rate = 0;
    int32_t port = 0;
    int32_t port_rate = -1;
    if (!drop_number(lines, 1, NumberForm::kWhole, "the user number", &user) ||
        !drop_number(lines, 10, NumberForm::kWhole, "the caller's screen rows", &rows) ||
        !drop_number(lines, 11, NumberForm::kWhole, "the security level", &level) ||
        !drop_number(lines, 14, NumberForm::kWhole, "ANSI: 0 or 1", &ansi) ||
        !drop_number(lines, 15, NumberForm::kWhole, "remote: 0 for a local call, 1", &remote) ||
        !drop_number(lines, kTimeLeftLine, NumberForm::kDecimals, "the caller's seconds left", &seconds) ||
        !read_optional_lines(&rate, &port, &port_rate))
        return kDropFileBadLine;

    DoorState.user_record = user;
    // The real name; where the BBS has none, the alias.
    char name[33];  // at most 32 characters, as in DOOR.SYS
    const char* real_name = drop_line(lines, 3);
    const char* first = real_name;
    while (drop_blank(*first)) ++first;
    copy_field(name, *first ? real_name : drop_line(lines, 2));
    copy_field(DoorState.user_name, name);
    split_user_name();
    copy_field(DoorState.alias, drop_line(lines, 2));
    char last_call[sizeof DoorState.last_call_date + 2];
    if (word_of(drop_line(lines, 8), last_call, sizeof last_call)) {
        shorten_year(last_call);
        copy_field(DoorState.last_call_date, last_call);
    }
    DoorState.page_length = word_within(rows);
    DoorState.security_level = word_within(level);
    DoorState.ansi = ansi >= 1 ? 1 : 0;
    DoorState.local_mode = remote == 0 ? 1 : 0;
    DoorState.minutes_left = word_within(seconds / 60);
    DoorState.com_index = static_cast<int16_t>(port >= 1 && port <= 99 ? port - 1 : 0);
    DoorState.caller_rate = rate;
    DoorState.caller_baud = static_cast<int16_t>(static_cast<uint16_t>(rate));
    DoorState.port_baud = static_cast<uint16_t>(port_rate >= 0 ? port_rate : rate);
    char sysop_first[16];  // the first word only, as DOOR.SYS gives it
    if (word_of(drop_line(lines, kSysopLine), sysop_first, sizeof sysop_first))
        copy_field(DoorState.sysop_name, sysop_first);
    DoorState.start_time_adjust = DoorState.time_adjust;
    return 0;
}
