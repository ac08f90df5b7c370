// Console output: everything shown goes to the local screen first, then,
// unless the call is local, to the caller. Colour sequences reach only
// callers with ANSI graphics.
#pragma once

#include <cstdint>

// The door's colours.
inline constexpr const char* kColorRed = "\x1b[0;1;31m";  // warnings, the F8 message
inline constexpr const char* kColorGreen = "\x1b[0;1;32m";
inline constexpr const char* kColorYellow = "\x1b[0;1;33m";  // ordinary text
inline constexpr const char* kColorCyan = "\x1b[0;1;36m";
inline constexpr const char* kColorWhite = "\x1b[0;1;37m";  // typed input
// Clearing an ANSI caller's screen: xterm-family terminals clear without
// homing the cursor, so the cursor is sent home as well.
inline constexpr const char* kCallerClearScreen = "\x1b[2J\x1b[H";

// One byte on the local screen through DOS direct console output (06h).
void dos_console_byte(uint8_t byte);
void out_local(const char* text);
void out_both(const char* text);
void out_color(const char* sequence);
void out_line(const char* text, uint8_t bell, uint8_t newline);
void out_newlines(uint8_t count);
void out_backspaces(int16_t count);
void clear_local();
void clear_screens();
int16_t tick_delay(uint16_t count);
// The low word of the BIOS tick count, read so that DOS still moves its
// date on at midnight.
uint16_t tick_count();
char* trim_right(char* text);
