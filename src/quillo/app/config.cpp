#include "app/config.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "door/door_start.h"
#include "door/door_state.h"
#include "door/text_reads.h"
#include "supervise/sysop_log.h"

namespace {
// The message goes to the local screen; nothing else has happened yet.
[[noreturn]] void refuse(const char* before, const char* path, const char* after) {
    crt::printf("\n\n%s%s%s\n", before, path, after);
    sysop_log("start-up failed: %s%s%s", before, path, after);
    crt::exit(1);
}

// The numbers of lines 3 to 7 are formatted reads: white space, line ends
// too, is skipped before a number, and a read that finds no number keeps its
// field and leaves the text for the next. What each read met is noted so
// that the sysop learns of a line that did not read as it was written; the
// reading itself stays as it is.
constexpr int kFindings = 5;
constexpr unsigned kFindingBytes = 160;
char findings[kFindings][kFindingBytes];
int finding_count;
char config_name[40];
int stream_line;  // the line the stream stands in

struct Seen {
    char word[24];  // the word the read meets (cut to fit)
    int line;       // the line it stands in
};

bool is_white(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// What the next formatted read will meet, without moving the stream.
void peek_word(crt::FILE* config, Seen* seen) {
    int32_t here = crt::ftell(config);
    int feeds = 0;
    int c;
    while ((c = crt::fgetc(config)) != crt::kEof && is_white(c))
        if (c == '\n') ++feeds;
    unsigned length = 0;
    for (; c != crt::kEof && !is_white(c); c = crt::fgetc(config))
        if (length + 1 < sizeof seen->word) seen->word[length++] = static_cast<char>(c);
    seen->word[length] = '\0';
    seen->line = stream_line + feeds;
    crt::fseek(config, here, crt::kSeekSet);
}

// The number a word starts with, as far as its digits go; false when it
// starts with none. Large values stop growing past what any field holds.
bool leading_number(const char* word, unsigned base, long* value) {
    const char* p = word;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    long number = 0;
    bool digits = false;
    for (;; ++p) {
        int digit = *p >= '0' && *p <= '9'   ? *p - '0'
                    : base != 16             ? -1
                    : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                    : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
                                             : -1;
        if (digit < 0) break;
        digits = true;
        if (number < 0x1000000) number = number * static_cast<long>(base) + digit;
    }
    if (base == 16 && !digits && p > word && (p[-1] == 'x' || p[-1] == 'X')) digits = true;  // "0x"
    *value = negative ? -number : number;
    return digits;
}

void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) {
    if (finding_count == kFindings) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(findings[finding_count++], kFindingBytes, format, args);
    va_end(args);
}

// One number line: read as ever, then what the read met is looked at.
// hex: line 5's base port; else a 16-bit signed decimal.
void read_number_line(crt::FILE* config, int line, const char* field, bool hex, int16_t* decimal,
                      uint16_t* port) {
    Seen seen{};
    peek_word(config, &seen);
    long before = hex ? *port : *decimal;
    int16_t result = hex ? read_hex16(config, port) : read_int16(config, decimal);
    long after = hex ? *port : *decimal;
    const char* prefix = config_name;
    if (result != kReadStored) {
        if (seen.word[0] == '\0')
            note("%s line %d (%s): the file ends first, so %ld is kept", prefix, line, field, before);
        else if (seen.line == line)
            note("%s line %d (%s): '%s' is no number, so %ld is kept", prefix, line, field, seen.word,
                 before);
        else
            note("%s line %d (%s): no number but '%s' on line %d, so %ld is kept", prefix, line, field,
                 seen.word, seen.line, before);
    } else {
        long written = 0;
        leading_number(seen.word, hex ? 16 : 10, &written);
        bool in_range = hex ? written >= 0 && written <= 0xFFFF : written >= -32768 && written <= 32767;
        if (seen.line != line)
            note("%s line %d (%s): no number, so %s on line %d is read for it", prefix, line, field,
                 seen.word, seen.line);
        else if (!in_range && hex)
            note("%s line %d (%s): %s is out of range, read as %lX", prefix, line, field, seen.word, after);
        else if (!in_range)
            note("%s line %d (%s): %s is out of range, read as %ld", prefix, line, field, seen.word, after);
    }
    stream_line = seen.line;
}

void read_and_skip(crt::FILE* config, int line, const char* field, bool hex, int16_t* decimal,
                   uint16_t* port) {
    read_number_line(config, line, field, hex, decimal, port);
    if (skip_line(config) == kReadStored) ++stream_line;
}
}  // namespace

crt::FILE* read_config(const char* path) {
    crt::FILE* config = crt::fopen(path, "rt");
    if (!config) {
        // The machine's reason, when it gave one, on a line of its own.
        char why[260] = "";
        if (const char* said = file_refusal(nullptr)) std::snprintf(why, sizeof why, "\n(%s)", said);
        refuse("Could Not Read ", path, why);
    }
    std::snprintf(config_name, sizeof config_name, "%s", path);
    finding_count = 0;

    // Line 1: the BBS directory. A directory cut to fit would name another
    // place, so one that does not fit is refused, unless the machine names
    // the drop-file folder and line 1 goes unused.
    char text[kLineReadLimit + 1];
    unsigned length = 0;
    if (read_word(config, text, sizeof text, &length) == kReadStored) {
        if (length > kConfigDirLimit && !crt::getenv("QUILLODROP"))
            refuse("The BBS directory in ", path, " is longer than 49 characters");
        copy_field(DoorState.bbs_dir, text);
    }
    skip_line(config);

    // Line 2: the BBS name, without its line end.
    if (read_line(config, text, sizeof text, 0, &length) == kReadStored) {
        if (length > sizeof DoorState.bbs_name - 1)
            refuse("The BBS name in ", path, " is longer than 59 characters");
        copy_field(DoorState.bbs_name, text);
    }
    stream_line = 3;

    int16_t pcboard = 0;
    read_and_skip(config, 3, "PCBoard", false, &pcboard, nullptr);
    if (pcboard != 0) DoorState.pcboard_mode = 1;
    read_and_skip(config, 4, "IRQ", false, &DoorState.com_irq, nullptr);
    read_and_skip(config, 5, "base", true, nullptr, &DoorState.com_base);
    return config;
}

void read_config_rest(crt::FILE* config) {
    // No line read follows line 6: a word after its number is what the read
    // of line 7 meets.
    read_number_line(config, 6, "lines", false, &DoorState.max_lines, nullptr);
    read_number_line(config, 7, "credit", false, &DoorState.credit_minutes, nullptr);
    crt::fclose(config);
    for (int i = 0; i < finding_count; ++i) {
        out_local(findings[i]);
        out_local("\r\n");
        sysop_log("%s", findings[i]);
    }
}
