// The host's record of the caller who is online, which carries the time
// credit: the 128-byte PCBOARD.SYS or the 141-byte ZELDOS.DAT. Read and
// written whole; only the 16-bit little-endian time_credit is interpreted,
// every other byte is carried through. Never created, never truncated.
#pragma once

#include <cstddef>
#include <cstdint>

struct __attribute__((packed)) PcboardSysImage {
    uint8_t before[78];
    int16_t time_credit;
    uint8_t after[48];
};
static_assert(sizeof(PcboardSysImage) == 128 && offsetof(PcboardSysImage, time_credit) == 78);

struct __attribute__((packed)) ZeldosImage {
    uint8_t before[103];
    int16_t time_credit;
    uint8_t after[36];
};
static_assert(sizeof(ZeldosImage) == 141 && offsetof(ZeldosImage, time_credit) == 103);

extern PcboardSysImage PcboardSysRecord;
extern ZeldosImage ZeldosRecord;

// 0 when done; 1 when the file cannot be opened, or (a write) when the
// whole record did not reach the disk.
int16_t read_pcboard_sys();
int16_t write_pcboard_sys();
int16_t read_zeldos_dat();
int16_t write_zeldos_dat();
// The bytes the record's file held when it was last read, up to the record's
// size: a shorter file filled only the front of the image.
unsigned host_record_length();
// Why the last read or write could not open the file, when the machine's DOS
// said ("... is a named pipe (FIFO), not a regular file"); empty otherwise.
const char* host_record_refusal();
