#include "door/credit_files.h"

#include <cstdio>
#include <cstring>

#include "door/door_start.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"

namespace {
constexpr int kCreditLine = 42;
// A DOOR.SYS is 52 short lines; anything much larger is no DOOR.SYS.
constexpr size_t kDoorSysLimit = size_t{32} * 1024;

char refusal[240];

void bbs_path(char* path, unsigned size, const char* file_name) {
    std::snprintf(path, size, "%s\\%s", DoorState.bbs_dir, file_name);
}

// Keeps the machine's reason for the call that just failed, if it gave one.
void note_refusal() {
    std::snprintf(refusal, sizeof refusal, "%s", file_refusal(""));
}

bool write_all(int handle, const char* bytes, size_t count) {
    unsigned done = 0;
    return dos_write(handle, bytes, static_cast<unsigned>(count), &done) == 0 && done == count;
}
}  // namespace

const char* credit_file_refusal() {
    return refusal;
}

int16_t write_moduser_dat(int32_t minutes_added) {
    refusal[0] = '\0';
    char path[sizeof DoorState.bbs_dir + 16];
    bbs_path(path, sizeof path, "MODUSER.DAT");
    crt::FILE* file = crt::fopen(path, "wt");
    if (!file) {
        note_refusal();
        return kCreditNotWritten;
    }
    bool written = crt::fputs("\n\n\n\n\n\n\n\n", file) >= 0;  // lines 1 to 8: nothing else changes
    written = crt::fprintf(file, "%ld\n", static_cast<long>(minutes_added)) > 0 && written;
    written = crt::fclose(file) == 0 && written;
    if (written) return kCreditWritten;
    // A BBS would read a torn file's line 9 as some other credit.
    dos_unlink(path);
    return kCreditNotWritten;
}

int16_t write_door_sys_credit(int16_t time_credit) {
    refusal[0] = '\0';
    char path[sizeof DoorState.bbs_dir + 16];
    bbs_path(path, sizeof path, "DOOR.SYS");
    crt::FILE* file = crt::fopen(path, "rb");
    if (!file) {
        note_refusal();
        return kCreditNotRead;
    }
    char* bytes = static_cast<char*>(crt::malloc(kDoorSysLimit + 1));
    if (!bytes) {
        crt::fclose(file);
        return kCreditNotRead;
    }
    size_t size = crt::fread(bytes, 1, kDoorSysLimit + 1, file);
    bool read_failed = crt::ferror(file) != 0;
    crt::fclose(file);
    if (read_failed || size > kDoorSysLimit) {
        crt::free(bytes);
        return read_failed ? kCreditNotRead : kCreditTooLong;
    }

    // Line 42 starts after the 41st line feed and ends at its CR or LF.
    size_t start = 0;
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

    // The new DOOR.SYS is written whole beside it under a name of DOS's
    // choosing, made new and private (nobody can have planted a link or a
    // pipe of that name, nor read the caller's password from it meanwhile),
    // then renamed over it: DOS renames only the program's own regular file
    // into its place, with the permissions DOOR.SYS had.
    char temporary[sizeof DoorState.bbs_dir + 16];
    std::snprintf(temporary, sizeof temporary, "%s", DoorState.bbs_dir);
    int handle = -1;
    if (dos_create_temp(temporary, sizeof temporary, &handle) != 0) {
        note_refusal();
        crt::free(bytes);
        return kCreditNotWritten;
    }
    char number[8];
    int length = std::snprintf(number, sizeof number, "%d", time_credit);
    bool written = write_all(handle, bytes, start) &&
                   write_all(handle, number, static_cast<size_t>(length)) &&
                   write_all(handle, bytes + end, size - end);
    written = dos_close(handle) == 0 && written;
    crt::free(bytes);
    if (written) {
        if (dos_rename(temporary, path) == 0) return kCreditWritten;
        note_refusal();
    }
    dos_unlink(temporary);
    return kCreditNotWritten;
}
