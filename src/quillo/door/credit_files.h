// The files a BBS reads the time credit back from besides its own record of
// the caller: MODUSER.DAT (line 9 the minutes to add, lines 1 to 8 empty)
// and DOOR.SYS line 42 (the caller's time credit, an absolute value).
#pragma once

#include <cstdint>

// What writing a credit file gives.
constexpr int16_t kCreditWritten = 0;
constexpr int16_t kCreditNotWritten = 1;  // the file could not be written
constexpr int16_t kCreditNoLine = 2;      // DOOR.SYS has no line 42
constexpr int16_t kCreditNotRead = 3;     // DOOR.SYS could not be read
constexpr int16_t kCreditTooLong = 4;     // DOOR.SYS is longer than any DOOR.SYS: left as it is

// MODUSER.DAT in the BBS directory, created or replaced, CR LF lines; one
// the disk did not take whole is removed.
int16_t write_moduser_dat(int32_t minutes_added);
// DOOR.SYS with line 42 set to time_credit and every other byte as it was,
// replaced in one step: written whole beside it (a temporary file of DOS's
// making, the door's alone), then renamed over it, keeping its permissions.
int16_t write_door_sys_credit(int16_t time_credit);
// Why the last write could not open or rename its file, when the machine's
// DOS said (a link it does not follow, a pipe in a file's place); empty
// otherwise.
const char* credit_file_refusal();
