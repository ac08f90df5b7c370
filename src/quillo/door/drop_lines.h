// The drop files that hold one value a line, read line by line: DOOR32.SYS,
// DORINFOn.DEF and CHAIN.TXT. Each line is read whole, so a blank line never
// shifts the ones after it; a line the door needs that is not there, or a
// number that is none, is refused with the file's name and the line's.
#pragma once

#include <cstdint>

#include "door/door_state.h"
#include "door/text_reads.h"

// The most lines any of these files is read for.
constexpr int kDropLinesMost = 40;

struct DropLines {
    char text[kDropLinesMost][kLineReadLimit + 1];
    int count;  // lines the file had, up to the number asked for
};

// Reads the first `wanted` lines of the file (fewer when it has fewer) and
// takes it for the drop file of this kind (DoorState.drop_kind, door32 and
// drop_file, the name the door gives it); false when it cannot be opened.
bool read_drop_lines(const char* path, int wanted, DropKind kind, const char* name, DropLines* lines);
// Line `number` (from 1) as read, "" past the end of the file.
const char* drop_line(const DropLines& lines, int number);
// A blank around a value: a space, a tab, or the CR of a line that ended in
// two of them.
inline bool drop_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// A file that ends before the caller's name (name_line) or time left
// (time_line) is refused: "door32.sys in /bbs/node1 ends before the caller's
// name", "... ends before the caller's time left (line 9)". kDropFileTooShort
// then, else 0.
int16_t drop_lines_short(const DropLines& lines, int name_line, int time_line);

// How a number stands on its line.
enum class NumberForm {
    kWhole,     // alone on the line, blanks around it allowed
    kDecimals,  // the same with decimals after a point, which are dropped ("    3600.00")
    kLeading,   // at the start of the line, text after a blank allowed ("38400 BAUD,N,8,1")
};
// The decimal number on line `number`. False when there is none there, with
// the refusal set: "chain.txt in /bbs/temp: line 16 "x" is not a number (the
// caller's seconds left)".
bool drop_number(const DropLines& lines, int number, NumberForm form, const char* what, int32_t* value);
