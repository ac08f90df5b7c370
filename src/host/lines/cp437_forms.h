// The nearest code page 437 form of a character it has no glyph for, for
// what a UTF-8 caller types. Phone keyboards and pastes bring typographic
// punctuation (dashes, curly quotes, the ellipsis, bullets, no-break and
// thin spaces), the euro sign and the letters of other Latin alphabets:
// each becomes what a PC's keyboard would have typed (a hyphen, straight
// quotes, three dots, "EUR", the letter without its marks). Characters that
// show nothing (zero-width spaces and joiners, soft hyphens, the selectors
// and skin tones that follow an emoji) become nothing; the rest have no form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// No form is longer than its character's UTF-8 sequence, so decoding never
// makes more bytes than came.
constexpr size_t kLongestCp437Form = 3;

// Writes the form of `code` to out (room for kLongestCp437Form) and returns
// its length, 0 for a character that shows nothing; -1 when it has none.
// Meant for characters code page 437 lacks: look up the letter first.
int cp437_form(char32_t code, uint8_t* out);

}  // namespace host
