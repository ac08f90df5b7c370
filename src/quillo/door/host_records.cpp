#include "door/host_records.h"

#include <cstdio>

#include "door/door_start.h"
#include "door/door_state.h"
#include "pc/program/crt.h"
#include "pc/program/dos.h"
#include "supervise/lock_wait.h"

PcboardSysImage PcboardSysRecord;
ZeldosImage ZeldosRecord;

namespace {
constexpr int32_t kWholeFile = 0x7FFFFFFF;

unsigned length_read;
char refusal[240];

crt::FILE* open_record(const char* path, const char* mode) {
    crt::FILE* file = crt::fopen(path, mode);
    std::snprintf(refusal, sizeof refusal, "%s", file ? "" : file_refusal(""));
    return file;
}

// The BBS may hold the record locked while it updates it: the door waits as
// DOS lets it (serving the line meanwhile) and, if the lock never comes,
// leaves the record alone as one it could not open.
bool lock_record(crt::FILE* file, const char* file_name) {
    if (dos_lock(crt::fileno(file), 1, 0, kWholeFile) == 0) return true;
    crt::fclose(file);
    report_lock_timeout(file_name);
    return false;
}

void record_path(char* path, unsigned size, const char* file_name) {
    std::snprintf(path, size, "%s\\%s", DoorState.bbs_dir, file_name);
}

int16_t read_record(const char* file_name, void* image, unsigned size) {
    char path[sizeof DoorState.bbs_dir + 16];
    record_path(path, sizeof path, file_name);
    crt::FILE* file = open_record(path, "rb");
    if (!file) return 1;
    if (!lock_record(file, file_name)) return 1;
    length_read =
        static_cast<unsigned>(crt::fread(image, 1, size, file));  // a shorter file fills only the front
    crt::fclose(file);
    return 0;
}

int16_t write_record(const char* file_name, const void* image, unsigned size) {
    char path[sizeof DoorState.bbs_dir + 16];
    record_path(path, sizeof path, file_name);
    crt::FILE* file = open_record(path, "r+b");  // the existing file, not truncated
    if (!file) return 1;
    if (!lock_record(file, file_name)) return 1;
    // A full disk takes the record short: that is no credit written.
    bool written = crt::fwrite(image, 1, size, file) == size;
    return crt::fclose(file) == 0 && written ? 0 : 1;
}
}  // namespace

int16_t read_pcboard_sys() {
    return read_record("PCBOARD.SYS", &PcboardSysRecord, sizeof PcboardSysRecord);
}
int16_t write_pcboard_sys() {
    return write_record("PCBOARD.SYS", &PcboardSysRecord, sizeof PcboardSysRecord);
}
int16_t read_zeldos_dat() {
    return read_record("ZELDOS.DAT", &ZeldosRecord, sizeof ZeldosRecord);
}
int16_t write_zeldos_dat() {
    return write_record("ZELDOS.DAT", &ZeldosRecord, sizeof ZeldosRecord);
}
unsigned host_record_length() {
    return length_read;
}
const char* host_record_refusal() {
    return refusal;
}
