// Door start-up and exit, the DOOR.SYS reader and the file probe.
#pragma once

#include <cstdint>

#include "pc/dos.h"

int16_t read_door_sys();
int16_t door_start();
void com_startup();
[[noreturn]] void door_exit(int16_t code);
void ignore_break(REGS& regs);
// 0 when the file is there (also when it is refused for lack of access
// rights), 1 when it is not.
int16_t file_missing(const char* path);
