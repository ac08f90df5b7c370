// A comment's code page 437 text in the sysop's character set: UTF-8, the
// locale's own (code page 437 itself, Latin-1...), or ASCII stand-ins; and as
// a JSON string. No control byte but a tab ever reaches the terminal.
#pragma once

#include <array>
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

    // Appends the text, translated, to *out.
    void append(std::string_view cp437, std::string* out) const;
    // What the sysop types (in this character set) as code page 437; nullopt
    // when a character has no code page 437 form.
    std::optional<std::string> to_cp437(std::string_view typed) const;

    // What one byte becomes.
    struct Glyph {
        uint8_t length = 0;
        char bytes[7] = {};
    };

private:
    std::array<Glyph, 256> m_glyphs;
    bool m_utf8 = false;
    bool m_bytes = false;  // cp437 or ASCII: typed bytes are taken as they are
    std::string m_codeset;
};

// The text as the body of a JSON string, UTF-8, appended to *out.
void append_json_string(std::string_view cp437, std::string* out);

}  // namespace monitor::comments
