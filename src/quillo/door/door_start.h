// Door start-up and exit, the DOOR.SYS reader and the file probe.
#pragma once

#include <cstdint>

#include "pc/program/dos.h"

// What read_door_sys gives besides 0; drop_file_refusal() then says why.
constexpr int16_t kDropFileMissing = 1;   // no drop file there to read
constexpr int16_t kDropFileTooShort = 2;  // it ends before a line the door needs
constexpr int16_t kDropFileRefused = 3;   // it is there but may not be read
constexpr int16_t kDropFileBadLine = 4;   // a line the door needs holds no value it can use

// The drop file the machine names (QUILLODROPFILE), else the one the BBS
// directory holds: DOOR.SYS, DOOR32.SYS, CHAIN.TXT or DORINFOn.DEF, the
// newest when several are, and of those written together the richest.
int16_t read_door_sys();
// The readers, on the file's path (DoorState.drop_file_name its name as the
// disk holds it).
int16_t read_door_sys_file(const char* path);
int16_t read_door32_sys(const char* path);
int16_t read_dorinfo_def(const char* path);
int16_t read_chain_txt(const char* path);
// The sysop's message for the last refusal, and the way a reader sets it.
const char* drop_file_refusal();
void drop_file_refused(const char* format, ...) __attribute__((format(printf, 1, 2)));
// first_name and last_name from user_name.
void split_user_name();
int16_t door_start();
void com_startup();
[[noreturn]] void door_exit(int16_t code);
void ignore_break(REGS& regs);
// 0 when the file is there (also when it is refused for lack of access
// rights), 1 when it is not.
int16_t file_missing(const char* path);
// Why the machine's DOS refused the file it was last asked for, when it said
// (a pipe or a device where a file should be, a link it does not follow, a
// link to nothing), else `otherwise`. The text stays until the next call.
const char* file_refusal(const char* otherwise);
