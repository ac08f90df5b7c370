#include "door/credit_files.h"

#include <cstdio>
#include <cstring>

#include "door/door_state.h"
#include "pc/crt.h"
#include "pc/dos.h"

namespace {
constexpr int kCreditLine = 42;
// A DOOR.SYS is 52 short lines; anything much larger is no DOOR.SYS.
constexpr size_t kDoorSysLimit = size_t{32} * 1024;

void bbs_path(char* path, unsigned size, const char* file_name) {
    std::snprintf(path, size, "%s\\%s", DoorState.bbs_dir, file_name);
}
}  // namespace

int16_t write_moduser_dat(int16_t minutes_added) {
    char path[sizeof DoorState.bbs_dir + 16];
    bbs_path(path, sizeof path, "MODUSER.DAT");
    crt::FILE* file = crt::fopen(path, "wt");
    if (!file) return kCreditNotWritten;
    bool written = crt::fputs("\n\n\n\n\n\n\n\n", file) >= 0;  // lines 1 to 8: nothing else changes
    written = crt::fprintf(file, "%d\n", minutes_added) > 0 && written;
    // Closed even after a failed write, and the result counts because buffered text may reach the
    // disk only here.
    written = crt::fclose(file) == 0 && written;
    if (written) return kCreditWritten;
    // A BBS would read a torn file's line 9 as some other credit.
    dos_unlink(path);
    return kCreditNotWritten;
}

int16_t write_door_sys_credit(int16_t time_credit) {
    char path[sizeof DoorState.bbs_dir + 16];
    bbs_path(path, sizeof path, "DOOR.SYS");
    crt::FILE* file = crt::fopen(path, "rb");
    if (!file) return kCreditNotRead;
    char* bytes = static_cast<char*>(crt::malloc(kDoorSysLimit + 1));
    if (!bytes) {
        crt::fclose(file);
        return kCreditNotRead;
    }
    // Asking for one byte past the limit tells a file of exactly 32768 bytes, accepted, from a
    // longer one.
    size_t size = crt::fread(bytes, 1, kDoorSysLimit + 1, file);
    bool read_failed = crt::ferror(file) != 0;
    crt::fclose(file);
    if (read_failed || size > kDoorSysLimit) {
        crt::free(bytes);
        return read_failed ? kCreditNotRead : kCreditTooLong;
    }

    // Line 42 starts after the 41st line feed and ends at its CR or LF.
    size_t start = 0;
    // Each pass moves start past one line feed; size + 1 means none was left and ends the loop.
    for (int line = 1; line < kCreditLine && start <= size; ++line) {
        const void* feed = std::memchr(bytes + start, '\n', size - start);
        start = feed ? static_cast<size_t>(static_cast<const char*>(feed) - bytes) + 1 : size + 1;
    }
    if (start >= size) {  // no line 42, or an empty last line after line 41
        crt::free(bytes);
        return kCreditNoLine;
    }
    size_t end = start;
    while (end < size && bytes[end] != '\r' && bytes[end] != '\n') ++end;

    char temporary[sizeof DoorState.bbs_dir + 16];
    bbs_path(temporary, sizeof temporary, "DOORSYS.$$$");
    crt::FILE* out = crt::fopen(temporary, "wb");
    bool written = out != nullptr;
    if (out) {
        // Holds the longest value, -32768, with its NUL.
        char number[8];
        int length = std::snprintf(number, sizeof number, "%d", time_credit);
        // Only start to end is replaced: "10\r\n" with a credit of 25 becomes "25\r\n".
        written = crt::fwrite(bytes, 1, start, out) == start &&
                  crt::fwrite(number, 1, static_cast<size_t>(length), out) == static_cast<size_t>(length) &&
                  crt::fwrite(bytes + end, 1, size - end, out) == size - end;
        written = crt::fclose(out) == 0 && written;
    }
    crt::free(bytes);
    // DOOR.SYS is untouched until this rename, so an earlier failure costs only the temporary
    // file.
    if (written && dos_rename(temporary, path) == 0) return kCreditWritten;
    if (out) dos_unlink(temporary);
    return kCreditNotWritten;
}
