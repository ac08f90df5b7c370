// A comment's code page 437 text in the sysop's character set: UTF-8, the
// locale's own (code page 437 itself, Latin-1...), or ASCII stand-ins; and as
// a JSON string. No control byte but a tab ever reaches the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/comments/byte_marks.h"

namespace monitor::comments {

enum class OutputCharset { kAuto, kUtf8, kCp437, kAscii };

// "auto", "utf8", "cp437" or "ascii".
std::optional<OutputCharset> parse_output_charset(std::string_view text);

// The character set of the locale the environment names (LC_ALL, LC_CTYPE,
// LANG), as iconv knows it: "UTF-8", "ANSI_X3.4-1968" for the C locale...
std::string locale_codeset();

// What each byte of code page 437 becomes in one form of output.
struct Glyphs {
    // The most bytes one byte becomes.
    static constexpr size_t kLongest = 7;
    // Eight bytes, copied whole: the glyph's bytes, then its length.
    struct Glyph {
        char bytes[kLongest] = {};
        uint8_t length = 0;
    };
    static_assert(sizeof(Glyph) == 8);

    std::array<Glyph, 256> of;
    // A quote and a backslash do not show as they are either (JSON). Every
    // other byte of printable ASCII does: it is its own glyph.
    bool escaped = false;
    // The text is lines, each ended by an LF: a CR right before one belongs
    // to the line end and shows as nothing, the LF as its glyph.
    bool lines = false;
};

// The same glyphs for lines whose line ends show as `line_end` (at most
// Glyphs::kLongest bytes).
Glyphs with_lines(const Glyphs& glyphs, std::string_view line_end);

// The room writing so many bytes of text needs: what they may become, and
// what may be written past their end (vectors are copied whole).
constexpr size_t room_for(size_t bytes) {
    return bytes * Glyphs::kLongest + kMarkedChunk;
}

// Writes the text, translated, from `out`, which has room_for() its size;
// returns the end. `padded`: kPadding readable bytes follow the text
// (byte_marks.h), so it is read where it lies.
char* put_text(const Glyphs& glyphs, std::string_view cp437, char* out, bool padded,
               Vectors vectors = best_vectors());

// The same for text followed by its padding, in the way asked for, chosen
// once for all the text to come.
using PaddedPut = char* (*)(const Glyphs& glyphs, std::string_view cp437, char* out);
PaddedPut padded_put(Vectors vectors = best_vectors());

class TextTranslator {
public:
    // kAuto: UTF-8 for a UTF-8 codeset; otherwise each glyph in the codeset
    // where it has the glyph, an ASCII stand-in where it has not.
    TextTranslator(OutputCharset charset, const std::string& codeset);

    const Glyphs& glyphs() const { return m_glyphs; }
    // Appends the text, translated, to *out.
    void append(std::string_view cp437, std::string* out) const;
    // What the sysop types (in this character set) as code page 437; nullopt
    // when a character has no code page 437 form.
    std::optional<std::string> to_cp437(std::string_view typed) const;

private:
    Glyphs m_glyphs;
    bool m_utf8 = false;
    bool m_bytes = false;  // cp437 or ASCII: typed bytes are taken as they are
    std::string m_codeset;
};

// Each byte's UTF-8 glyph in a JSON string: a quote, a backslash and a tab
// escaped.
const Glyphs& json_glyphs();
// The text as the body of a JSON string, appended.
void append_json_string(std::string_view cp437, std::string* out);

}  // namespace monitor::comments
