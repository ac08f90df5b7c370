// Each line is appended through its own append stream: the C runtime writes
// the whole line in one write under an exclusive lock on the log, so lines of
// many nodes sharing one log never mix.
#include "supervise/sysop_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"

namespace {
bool call_ending;
int16_t call_end_code;

// Lines the log did not take (its folder not there yet, the disk full, a lock
// another program keeps on it): the first of them are kept, stamped as they
// happened, and written ahead of the next line it takes.
constexpr int kKeptLines = 32;
constexpr int kLineSize = 320;
char kept_lines[kKeptLines][kLineSize];
int kept_count;

void log_call_end() {
    if (call_ending)
        sysop_log("call ended: exit code %u", static_cast<unsigned>(static_cast<uint8_t>(call_end_code)));
}

// A line the log did not take is told once, on standard error: the local
// screen shows it, and the machine passes it on to the sysop. The call goes
// on; later lines are tried again.
void tell_log_failure(const char* path) {
    static bool told;
    if (told) return;
    told = true;
    char text[200];
    int length =
        std::snprintf(text, sizeof text, "\r\nThe sysop's log could not be written: %.120s\r\n", path);
    if (length < 0) return;
    unsigned done = 0;
    dos_write(kStandardErrorHandle, text,
              static_cast<unsigned>(std::min<size_t>(static_cast<size_t>(length), sizeof text - 1)), &done);
}

// The DOS date (int 21h 2Ah) and time (2Ch) as "YYYY-MM-DD HH:MM:SS".
void date_and_time(char* stamp, unsigned size) {
    REGS regs{};
    regs.h.ah = 0x2A;
    int86(0x21, &regs, &regs);
    unsigned year = regs.x.cx, month = regs.h.dh, day = regs.h.dl;
    regs.h.ah = 0x2C;
    int86(0x21, &regs, &regs);
    std::snprintf(stamp, size, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, regs.h.ch, regs.h.cl,
                  regs.h.dh);
}
}  // namespace

int16_t sysop_log(const char* format, ...) {
    const char* path = crt::getenv("QUILLOLOG");
    if (!path) return 0;
    char text[240];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    for (char* p = text; *p; ++p)  // one event, one line
        if (*p == '\r' || *p == '\n') *p = ' ';

    char node[8] = "-";
    if (DoorState.node > 0) {
        std::snprintf(node, sizeof node, "%d", DoorState.node);
    } else if (const char* given = crt::getenv("QUILLONODE")) {
        std::snprintf(node, sizeof node, "%.6s", given);
    }
    char stamp[40];
    date_and_time(stamp, sizeof stamp);

    char line[kLineSize];
    std::snprintf(line, sizeof line, "%s node %s: %s\n", stamp, node, text);

    // A lock another program keeps on the log is asked for a moment only: the
    // line is then given up and kept, rather than keep the caller waiting.
    dos_brief_lock_wait(1);
    crt::FILE* log = crt::fopen(path, "ab");
    bool written = log != nullptr;
    for (int i = 0; written && i < kept_count; ++i) written = crt::fputs(kept_lines[i], log) >= 0;
    written = written && crt::fputs(line, log) >= 0;
    if (log && crt::fclose(log) != 0) written = false;
    dos_brief_lock_wait(0);
    if (written) {
        kept_count = 0;
        return 1;
    }
    if (kept_count < kKeptLines) std::memcpy(kept_lines[kept_count++], line, sizeof line);
    tell_log_failure(path);
    return 0;
}

void sysop_log_arm_call_end() {
    static bool armed;
    if (armed) return;
    armed = true;
    crt::atexit(log_call_end);  // the first left for exit runs last
}

void sysop_log_call_end(int16_t code) {
    call_ending = true;
    call_end_code = code;
}
