// The DOOR.SYS reader: the 52-line drop file the BBS writes for the door.
// Lines 1 to 35 are expected, 36 to 52 optional. Each field is read from its
// own line, in the file's fixed order: a word or a number looks at that line
// alone, so an empty line (Magicka and Mystic leave several) or one without
// the number it should hold leaves its field as it was and shifts nothing,
// and what else a line holds is never taken by the next field.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/door_start.h"
#include "door/door_state.h"
#include "door/text_reads.h"
#include "pc/program/crt.h"

namespace {

crt::FILE* drop_file;
// The line being read, its line end included when it is among the first
// kLineReadLimit characters; nothing once the file has no more lines.
char line[kLineReadLimit + 1];
bool ended;
// Whether line 10, the caller's name, was there at all.
bool name_line_read;
// Whether all of lines 36 to 40 were read; the node rule depends on it.
int optional_lines_read;
char line_40_first;

// The next line of the file; false when there is none.
bool next_line() {
    if (!ended && read_line(drop_file, line, sizeof line, 1) == kReadEndOfFile) ended = true;
    if (ended) line[0] = '\0';
    return !ended;
}

// The line without its line end.
const char* line_text() {
    size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
    return line;
}

// The word of the next line, in a scratch buffer as wide as any line.
bool word(char* scratch) {
    return next_line() && word_of(line, scratch, kLineReadLimit + 1);
}

void word_into(char* field, unsigned size) {
    char scratch[kLineReadLimit + 1];
    if (word(scratch)) copy_field(field, size, scratch);
}

void line_skipped() {
    next_line();
}

// Y or N: 1 when the word starts with an upper-case Y.
void flag_into(int16_t* field) {
    char scratch[kLineReadLimit + 1];
    if (word(scratch)) *field = scratch[0] == 'Y' ? 1 : 0;
}

void long_into(int32_t* field) {
    int32_t value = 0;
    if (next_line() && number_of(line, &value)) *field = value;
}

// A word keeps the low 16 bits of a larger number, so 38400 arrives as its
// 16-bit pattern.
void number_into(int16_t* field) {
    int32_t value = 0;
    if (next_line() && number_of(line, &value))
        *field = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value)));
}

// The next line, cut to the field; with its line end only when keep_line_end.
bool line_into(char* field, unsigned size, int keep_line_end) {
    if (!next_line()) return false;
    copy_field(field, size, keep_line_end ? line : line_text());
    return true;
}

// The decimal number at the fourth character of the port word, looking at no
// more than three characters: COM0: gives 0, COM2: gives 2.
int port_number(const char* port_word) {
    size_t length = std::strlen(port_word);
    if (length <= 3) return 0;
    char digits[4] = {};
    std::memcpy(digits, port_word + 3, length - 3 < 3 ? length - 3 : 3);
    return std::atoi(digits);
}

void date_into(char* field, unsigned size) {
    char scratch[kLineReadLimit + 1];
    if (!word(scratch)) return;
    shorten_year(scratch);
    copy_field(field, size, scratch);
}

// First and second words of the name, lower case with a capital first letter.
void capitalise(char* name) {
    for (char* p = name; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
    if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 32);
}

const char* next_word(const char* text, char* word_out, unsigned size) {
    while (*text == ' ' || *text == '\t') ++text;
    unsigned count = 0;
    while (*text && *text != ' ' && *text != '\t') {
        if (count + 1 < size) word_out[count++] = *text;
        ++text;
    }
    word_out[count] = '\0';
    return text;
}

}  // namespace

void split_user_name() {
    char piece[sizeof DoorState.user_name];
    const char* rest = next_word(DoorState.user_name, piece, sizeof piece);
    capitalise(piece);
    copy_field(DoorState.first_name, piece);
    next_word(rest, piece, sizeof piece);
    capitalise(piece);
    copy_field(DoorState.last_name, piece);
}

namespace {

void read_lines_1_to_35() {
    char scratch[kLineReadLimit + 1];

    // 1: the port, COM0: for a local call.
    if (word(scratch)) {
        int port = port_number(scratch);
        DoorState.local_mode = port == 0 ? 1 : 0;
        DoorState.com_index = static_cast<int16_t>(port == 0 ? 0 : port - 1);
    }
    // 2: the connect rate, kept whole for the sysop's status bar; the door's
    // rate word is its low 16 bits, as a 16-bit int read gives it.
    long_into(&DoorState.caller_rate);
    DoorState.caller_baud = static_cast<int16_t>(static_cast<uint16_t>(DoorState.caller_rate));
    number_into(&DoorState.data_bits);  // 3
    number_into(&DoorState.node);       // 4
    // 5: the rate to program the port with, or N (the connect rate) or Y (19200).
    if (word(scratch)) {
        if (scratch[0] == 'N')
            DoorState.port_baud = static_cast<uint16_t>(DoorState.caller_baud);
        else if (scratch[0] == 'Y')
            DoorState.port_baud = 19200;
        else
            DoorState.port_baud = static_cast<uint16_t>(std::atol(scratch));
    }
    flag_into(&DoorState.screen_on);     // 6
    flag_into(&DoorState.printer_on);    // 7
    flag_into(&DoorState.page_bell);     // 8
    flag_into(&DoorState.caller_alarm);  // 9
    // 10: the caller's full name, at most 32 characters.
    char name[33];
    name_line_read = line_into(name, sizeof name, 0);
    if (name_line_read) copy_field(DoorState.user_name, name);
    split_user_name();
    char city[31];
    if (line_into(city, sizeof city, 0)) copy_field(DoorState.city, city);  // 11
    line_into(DoorState.home_phone, sizeof DoorState.home_phone, 0);        // 12
    line_into(DoorState.data_phone, sizeof DoorState.data_phone, 0);        // 13
    char password[21];
    if (line_into(password, sizeof password, 0)) copy_field(DoorState.password, password);  // 14
    number_into(&DoorState.security_level);                                                 // 15
    long_into(&DoorState.times_on);                                                         // 16
    date_into(DoorState.last_call_date, sizeof DoorState.last_call_date);                   // 17
    line_skipped();                                                               // 18: seconds left
    number_into(&DoorState.minutes_left);                                         // 19
    if (word(scratch)) DoorState.ansi = std::strcmp(scratch, "GR") == 0 ? 1 : 0;  // 20
    number_into(&DoorState.page_length);                                          // 21
    flag_into(&DoorState.expert);                                                 // 22
    line_skipped();                                                          // 23: conferences, however long
    line_skipped();                                                          // 24: conference
    date_into(DoorState.expiration_date, sizeof DoorState.expiration_date);  // 25
    long_into(&DoorState.user_record);                                       // 26
    line_skipped();                                                          // 27: protocol
    long_into(&DoorState.uploads);                                           // 28
    long_into(&DoorState.downloads);                                         // 29
    long_into(&DoorState.daily_dl_k);                                        // 30
    long_into(&DoorState.max_daily_dl_k);                                    // 31
    char birth[9];  // 32: the first 8 characters as read, a shorter line with its line end
    if (line_into(birth, sizeof birth, 1)) copy_field(DoorState.birth_date, birth);
    word_into(DoorState.main_dir, sizeof DoorState.main_dir);  // 33
    word_into(DoorState.gen_dir, sizeof DoorState.gen_dir);    // 34
    char sysop[16];  // 35: the first word only, at most 15 characters
    if (word(scratch)) {
        copy_field(sysop, scratch);
        copy_field(DoorState.sysop_name, sysop);
    }
}

// The optional lines 36 to 40 each count when they were there.
void count_optional(bool read) {
    if (read) ++optional_lines_read;
}

void read_lines_36_to_52() {
    count_optional(line_into(DoorState.alias, sizeof DoorState.alias, 0));            // 36
    count_optional(line_into(DoorState.event_time, sizeof DoorState.event_time, 1));  // 37
    count_optional(next_line());                                                      // 38
    count_optional(next_line());                                                      // 39
    count_optional(next_line());                                                      // 40: record locking
    line_40_first = line[0];
    number_into(&DoorState.default_color);                                    // 41
    number_into(&DoorState.time_adjust);                                      // 42
    line_into(DoorState.last_scan_date, sizeof DoorState.last_scan_date, 1);  // 43
    line_skipped();                                                           // 44
    line_skipped();                                                           // 45
    number_into(&DoorState.max_daily_files);                                  // 46
    number_into(&DoorState.files_today);                                      // 47
    long_into(&DoorState.upload_k);                                           // 48
    long_into(&DoorState.download_k);                                         // 49
    line_skipped();                                                           // 50
    long_into(&DoorState.doors_opened);                                       // 51
    long_into(&DoorState.messages_left);                                      // 52
}

// Where the BBS does no record locking, the node number means nothing.
void apply_node_rule() {
    if (optional_lines_read == 5) {
        if (line_40_first == 'N') DoorState.node = 0;
        return;
    }
    if (DoorState.pcboard_mode) return;
    char path[sizeof DoorState.main_dir + 16];
    std::snprintf(path, sizeof path, "%s\\DUMMYLOK.DAT", DoorState.main_dir);
    if (file_missing(path)) DoorState.node = 0;
}

}  // namespace

int16_t read_door_sys_file(const char* path) {
    drop_file = crt::fopen(path, "rt");
    if (!drop_file) return kDropFileRefused;
    DoorState.drop_kind = kDropDoorSys;
    DoorState.door32 = 0;
    copy_field(DoorState.drop_file, "DOOR.SYS");
    name_line_read = false;
    ended = false;
    optional_lines_read = 0;
    line_40_first = '\0';

    read_lines_1_to_35();
    read_lines_36_to_52();

    crt::fclose(drop_file);
    drop_file = nullptr;
    if (!name_line_read) {
        drop_file_refused("%s in %s ends before the caller's name", DoorState.drop_file_name,
                          DoorState.bbs_dir);
        return kDropFileTooShort;
    }
    apply_node_rule();
    DoorState.start_time_adjust = DoorState.time_adjust;
    return 0;
}
