// DoorState: the door's one global record of configuration values, caller
// data from DOOR.SYS and run state. All zero at load except default_color.
// Text fields are NUL-terminated and every copy into one is cut to fit.
#pragma once

#include <cstdint>

#include "pc/program/dos.h"

struct DoorStateRecord {
    // --- Configuration (read_config and main, the machine's settings) ---
    // QUILLO.CNF's line 1 (at most 49 characters), or the drop-file folder
    // the machine names, which may be longer.
    char bbs_dir[128];
    char bbs_name[60];
    uint8_t pcboard_mode;
    int16_t com_irq;
    uint16_t com_base;
    int16_t max_lines;
    int16_t credit_minutes;
    uint8_t credit_target;  // a CreditTarget

    // --- The drop file (DOOR.SYS, DOOR32.SYS, CHAIN.TXT or DORINFOn.DEF) ---
    uint8_t drop_kind;          // a DropKind
    uint8_t door32;             // the drop file is DOOR32.SYS, which names the caller's connection
    char drop_file[13];         // "DOOR.SYS", "DOOR32.SYS", "CHAIN.TXT", "DORINFO1.DEF" ...
    char drop_file_name[13];    // its name as the disk holds it ("door32.sys")
    int16_t comm_type;          // DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet
    int32_t comm_handle;        // DOOR32.SYS line 2: the descriptor of the caller's connection
    int16_t start_time_adjust;  // line 42 as read, before this run changed it

    // --- Caller data (read_door_sys) ---
    int16_t local_mode;
    int16_t com_index;
    int16_t caller_baud;  // line 2 as a 16-bit int, as the door's rate word
    int32_t caller_rate;  // line 2 whole: 115200 stays 115200
    int16_t data_bits;
    int16_t node;
    uint16_t port_baud;
    int16_t screen_on;
    int16_t printer_on;
    int16_t page_bell;
    int16_t caller_alarm;
    char user_name[45];
    char first_name[25];
    char last_name[55];
    char city[35];
    char home_phone[16];
    char data_phone[15];
    char password[22];
    int16_t security_level;
    int32_t times_on;
    char last_call_date[9];
    int16_t minutes_left;
    int16_t ansi;
    int16_t page_length;
    int16_t expert;
    char expiration_date[10];
    int32_t user_record;
    int32_t uploads;
    int32_t downloads;
    int32_t daily_dl_k;
    int32_t max_daily_dl_k;
    char birth_date[10];
    char main_dir[132];
    char gen_dir[50];
    // The first word of the drop file's sysop name (at most 15 characters),
    // or the name the machine gives (at most 31).
    char sysop_name[32];
    char alias[32];
    char event_time[12];
    int16_t default_color = 14;
    int16_t time_adjust;
    char last_scan_date[12];
    int16_t max_daily_files;
    int16_t files_today;
    int32_t upload_k;
    int32_t download_k;
    int32_t doors_opened;
    int32_t messages_left;

    // --- Run state ---
    int32_t start_time;
    uint16_t start_ticks;  // the BIOS tick count (its low word) when door_start ran
    // The Enter that picked the door on the BBS's menu (see take_caller_key):
    // 0 no longer watched for, 1 watched for, 2 its CR dropped (an LF or NUL
    // right behind goes too).
    uint8_t menu_enter_watch;
    uint8_t prompt_drawn;  // the door has drawn its first prompt
    char start_clock[9];
    int32_t last_activity;
    int16_t time_left;
    int16_t warn_state;
    int16_t line_count;
    uint8_t paging;
    uint8_t display_mode;
    uint8_t abort_display;
    uint8_t nonstop;
    uint8_t redisplay;
    uint8_t status_busy;
    uint8_t status_main_page;
    char status_clock[9];
    uint8_t chat_active;
    int16_t no_upcase;
    int16_t host_read_result;
    InterruptHandler saved_video_vector;
    InterruptHandler saved_break_vector;
};

extern DoorStateRecord DoorState;

// The kinds of drop file, richest first: of files written together for one
// call, the one that carries the most is read.
enum DropKind : uint8_t {
    kDropDoorSys,
    kDropDoor32Sys,
    kDropChainTxt,
    kDropDorinfoDef,
};

// Where the time credit goes.
enum CreditTarget : uint8_t {
    kCreditHostRecord,  // PCBOARD.SYS or ZELDOS.DAT, per QUILLO.CNF line 3
    kCreditModuser,     // MODUSER.DAT: line 9 the minutes added
    kCreditDoorSys,     // DOOR.SYS line 42, the caller's time credit
};

// The longest BBS directory QUILLO.CNF's line 1 may hold.
constexpr unsigned kConfigDirLimit = 49;

// Copies text into a fixed field, cut to fit, always terminated.
void copy_field(char* field, unsigned field_size, const char* text);
template <unsigned Size>
void copy_field(char (&field)[Size], const char* text) {
    copy_field(field, Size, text);
}

// A number as a word field takes it when it is more than a word holds: the
// nearest a word holds, not its low 16 bits. Minutes are such words, in the
// door's own fields as in the host records, so a sum of them stops at a
// word's limits instead of wrapping round (99999 minutes left, or a time bank
// of 32,767 added to them, must not become a negative time).
inline int16_t word_within(int32_t value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return static_cast<int16_t>(value);
}

// Seconds from `earlier` to `later` on the 32-bit library clock, wrapping as
// the 16-bit-era arithmetic does.
inline int32_t clock_difference(int32_t later, int32_t earlier) {
    return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}
