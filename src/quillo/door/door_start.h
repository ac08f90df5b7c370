// Door start-up and exit, the DOOR.SYS reader and the file probe.
#pragma once

#include <cstdint>

#include "pc/dos.h"

// What read_door_sys gives besides 0.
constexpr int16_t kDropFileMissing = 1;   // neither DOOR.SYS nor DOOR32.SYS could be read
constexpr int16_t kDropFileTooShort = 2;  // the file ends before the caller's name

// DOOR.SYS, or DOOR32.SYS when the BBS directory has no DOOR.SYS.
int16_t read_door_sys();
int16_t read_door32_sys();
// first_name and last_name from user_name.
void split_user_name();
int16_t door_start();
void com_startup();
[[noreturn]] void door_exit(int16_t code);
void ignore_break(REGS& regs);
// 0 when the file is there (also when it is refused for lack of access
// rights), 1 when it is not.
int16_t file_missing(const char* path);
