/*
 * Loads the first lines of a drop file and hands them out by number, so that a reader can check
 * them before it fills in the caller's fields. read_drop_lines runs first, then drop_lines_short,
 * then drop_line and drop_number. A short file or a bad number leaves its message through
 * drop_file_refused; a file that does not open gives only false.
 */
#include "door/drop_lines.h"

#include <cstdio>

#include "door/door_start.h"
#include "door/door_state.h"
#include "pc/program/crt.h"

namespace {
constexpr int64_t kHighestNumber = 2147483647;

}  // namespace

bool read_drop_lines(const char* path, int wanted, DropKind kind, const char* name, DropLines* lines) {
    crt::FILE* file = crt::fopen(path, "rt");
    if (!file) return false;
    // Keeps the loop's index within the lines stored.
    if (wanted > kDropLinesMost) wanted = kDropLinesMost;
    lines->count = 0;
    while (lines->count < wanted &&
           read_line(file, lines->text[lines->count], sizeof lines->text[0], 0) != kReadEndOfFile)
        ++lines->count;
    crt::fclose(file);
    // Set only once the file is open, so a failed open leaves DoorState as it was.
    DoorState.drop_kind = kind;
    DoorState.door32 = kind == kDropDoor32Sys ? 1 : 0;
    copy_field(DoorState.drop_file, name);
    return true;
}

const char* drop_line(const DropLines& lines, int number) {
    return number >= 1 && number <= lines.count ? lines.text[number - 1] : "";
}

int16_t drop_lines_short(const DropLines& lines, int name_line, int time_line) {
    // With 7 and 12, six lines end before the name, nine before the time left, and twelve pass.
    if (lines.count >= time_line) return 0;
    if (lines.count < name_line)
        drop_file_refused("%s in %s ends before the caller's name", DoorState.drop_file_name,
                          DoorState.bbs_dir);
    else
        drop_file_refused("%s in %s ends before the caller's time left (line %d)", DoorState.drop_file_name,
                          DoorState.bbs_dir, time_line);
    return kDropFileTooShort;
}

// On false, value is untouched; a line past the end reads as empty and is refused.
bool drop_number(const DropLines& lines, int number, NumberForm form, const char* what, int32_t* value) {
    const char* line = drop_line(lines, number);
    const char* text = line;
    while (drop_blank(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    int64_t magnitude = 0;
    int digits = 0;
    bool too_large = false;
    for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
        magnitude = magnitude * 10 + (*text - '0');
        // Clamping at each digit keeps a long run from overflowing 64 bits. The sign comes last,
        // so -2147483648 is refused too.
        if (magnitude > kHighestNumber) {
            too_large = true;
            magnitude = kHighestNumber;
        }
    }
    // The fraction is dropped: 12.75 gives 12, while .5 has no leading digit and is refused.
    if (form == NumberForm::kDecimals && *text == '.' && digits > 0)
        for (++text; *text >= '0' && *text <= '9';) ++text;
    // For kLeading, "38400 BAUD,N,8,1" gives 38400, but "38400BAUD" is refused.
    bool ended = *text == '\0' || drop_blank(*text);
    if (form != NumberForm::kLeading)
        while (drop_blank(*text)) ++text;
    bool whole = form == NumberForm::kLeading ? ended : *text == '\0';
    if (digits == 0 || !whole || too_large) {
        drop_file_refused("%s in %s: line %d \"%s\" is not a number%s (%s)", DoorState.drop_file_name,
                          DoorState.bbs_dir, number, line, too_large ? " the door can hold" : "", what);
        return false;
    }
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}
