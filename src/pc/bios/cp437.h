// Code page 437, the character set of the PC's text screen: every byte is a
// glyph, the control range included (01h is the smiling face, 1Ah an arrow).
#pragma once

#include <cstdint>

namespace pc {

// The Unicode character a screen byte shows. 00h shows as a blank.
char32_t cp437_to_unicode(uint8_t byte);

// The same as a NUL-terminated UTF-8 string (static storage).
const char* cp437_to_utf8(uint8_t byte);

// The byte that shows a Unicode character, or -1 when code page 437 has none.
// ASCII, control characters included, maps to itself; a few look-alikes
// (Greek beta for sharp s, the micro sign for mu...) map to their glyph.
int utf8_to_cp437(char32_t code_point);

}  // namespace pc
