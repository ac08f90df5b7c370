// The formatted reads the drop file and the configuration file are read with:
// a word (up to white space), a number, a line. They never store more than
// the field holds, and a long word or line is taken whole so the next read
// starts where it should. A line once read is taken apart with the same
// word and number rules, looking at that line alone.
#pragma once

#include <cstdint>

#include "pc/program/crt.h"

constexpr int16_t kReadStored = 0;
constexpr int16_t kReadNoMatch = 1;     // no number here; the stream stays at the text
constexpr int16_t kReadEndOfFile = -1;  // nothing left in the file

// The longest line a line read takes, its line end included.
constexpr unsigned kLineReadLimit = 98;

// Skips white space (blanks, tabs, line ends), then takes the word up to the
// next white space, storing at most size - 1 characters. *length, when given,
// receives the length of the whole word.
int16_t read_word(crt::FILE* stream, char* dest, unsigned size, unsigned* length = nullptr);
// Optionally signed decimal numbers; a word keeps the low 16 bits of a larger one.
int16_t read_int16(crt::FILE* stream, int16_t* value);
int16_t read_int32(crt::FILE* stream, int32_t* value);
int16_t read_hex16(crt::FILE* stream, uint16_t* value);
// Takes the rest of the current line with its line end. What is stored is
// the line as read (at most kLineReadLimit characters, the line end included
// when it is among them), without the line end unless keep_line_end, cut to
// size - 1. *length, when given, receives the length of the line without its end.
int16_t read_line(crt::FILE* stream, char* dest, unsigned size, int keep_line_end,
                  unsigned* length = nullptr);
// The rest of the current line, dropped.
int16_t skip_line(crt::FILE* stream);

// The first word of a line already read (white space skipped, then the
// characters up to the next), at most size - 1 of them; false, with dest
// empty, when the line holds none.
bool word_of(const char* text, char* dest, unsigned size);
// The optionally signed decimal number at the start of a line already read
// (after white space), wrapping at 32 bits as a long does; false when there
// is none. A word field keeps its low 16 bits.
bool number_of(const char* text, int32_t* value);

// A date longer than eight characters of one or two digits, a separator,
// one or two digits, the same separator and a four-digit year (01-01-1971,
// 12/31/2027) is kept without the year's first two digits (01-01-71), so
// that it fits the eight columns the status bar gives it and still names the
// day it is. Any other text is left as it is.
void shorten_year(char* date);
