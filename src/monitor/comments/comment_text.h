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

namespace monitor::comments {

enum class OutputCharset { kAuto, kUtf8, kCp437, kAscii };

// "auto", "utf8", "cp437" or "ascii".
std::optional<OutputCharset> parse_output_charset(std::string_view text);

// The character set of the locale the environment names (LC_ALL, LC_CTYPE,
// LANG), as iconv knows it: "UTF-8", "ANSI_X3.4-1968" for the C locale...
std::string locale_codeset();

class TextTranslator {
public:
    // kAuto: UTF-8 for a UTF-8 codeset; otherwise each glyph in the codeset
    // where it has the glyph, an ASCII stand-in where it has not.
    TextTranslator(OutputCharset charset, const std::string& codeset);

    // The most bytes one byte of text becomes.
    static constexpr size_t kLongestGlyph = 7;
    // The room put() needs for so many bytes of text: what they may become,
    // and what it may write past their end (it copies 16 bytes at a time).
    static constexpr size_t room_for(size_t bytes) { return bytes * kLongestGlyph + 16; }

    // Writes the text, translated, from `out`, which has room_for() its
    // size; returns the end.
    char* put(std::string_view cp437, char* out) const;
    // Appends the text, translated, to *out.
    void append(std::string_view cp437, std::string* out) const;
    // What the sysop types (in this character set) as code page 437; nullopt
    // when a character has no code page 437 form.
    std::optional<std::string> to_cp437(std::string_view typed) const;

    // What one byte becomes: eight bytes, copied whole.
    struct Glyph {
        char bytes[kLongestGlyph] = {};
        uint8_t length = 0;
    };
    static_assert(sizeof(Glyph) == 8);

private:
    std::array<Glyph, 256> m_glyphs;
    bool m_utf8 = false;
    bool m_bytes = false;  // cp437 or ASCII: typed bytes are taken as they are
    std::string m_codeset;
};

// The text as the body of a JSON string, UTF-8: written from `out`, with
// TextTranslator::room_for() its size, returning the end; or appended.
char* put_json_string(std::string_view cp437, char* out);
void append_json_string(std::string_view cp437, std::string* out);

}  // namespace monitor::comments
