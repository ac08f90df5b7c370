// Code page 437 glyphs in the sysop's character set, one table of 256
// entries made once, and the same text as JSON.
#include "monitor/comments/comment_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "monitor/comments/byte_marks.h"
#include "monitor/comments/byte_vectors.h"
#include "pc/bios/cp437.h"

namespace monitor::comments {

namespace {

// Code page 437 text becomes output bytes through tables of 256 ready-made glyphs, so the cost per
// byte is a lookup and a short append. The TextTranslator constructor fills one table for the
// sysop's character set, and append_json_string fills another at its first call. Both go through
// append_glyphs, which copies runs of printable ASCII whole and looks up only the bytes between
// them. The way back, to_cp437, goes through iconv where needed, then UTF-8 code points, then code
// page 437. It must read typed text in the same character set the table writes, so the constructor
// keeps the codeset and two flags for it.
constexpr uint8_t kTab = 9;

// clang-format off
constexpr const char* kAsciiStandIns[256] = {
    // 00h-1Fh: the screen's glyphs for control codes; a tab stays a tab.
    " ", "?", "?", "?", "?", "?", "?", "*", "?", "\t", "?", "?", "?", "?", "?", "*",
    ">", "<", "|", "!!", "?", "?", "-", "|", "^", "v", ">", "<", "?", "-", "^", "v",
    // 20h-7Eh: ASCII; 7Fh: the house.
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "?",
    // 80h-AFh: accented letters as their bare letter, currency, punctuation.
    "C", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "A", "A",
    "E", "ae", "AE", "o", "o", "o", "u", "u", "y", "O", "U", "c", "L", "Y", "Pt", "f",
    "a", "i", "o", "u", "n", "N", "a", "o", "?", "-", "-", "1/2", "1/4", "!", "<<", ">>",
    // B0h-DFh: shades and blocks as #, lines as | - =, corners and crossings as +.
    "#", "#", "#", "|", "+", "+", "+", "+", "+", "+", "|", "+", "+", "+", "+", "+",
    "+", "+", "+", "+", "-", "+", "+", "+", "+", "+", "+", "+", "+", "=", "+", "+",
    "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "#", "#", "#", "#", "#",
    // E0h-FFh: Greek and mathematics.
    "a", "ss", "G", "pi", "S", "s", "u", "t", "F", "Th", "O", "d", "oo", "f", "e", "n",
    "=", "+-", ">=", "<=", "|", "|", "/", "~", "o", ".", ".", "v", "n", "2", "#", " ",
};
// clang-format on

bool is_plain(uint8_t byte) {
    return byte >= 0x20 && byte < 0x7F;
}

// Printable ASCII goes as it is, every other byte as its glyph, a vector at
// a time: a vector all plain is copied whole; else the plain run before each
// special byte is copied a vector at a time (its end overwritten by what
// follows), then the byte's glyph, eight bytes whole. So up to two vectors
// are read from a vector's start, and a vector written past the end.
// With kLines, a line end's glyph length is known without looking it up and
// its CR is known from the marks: the place of the next byte out does not
// wait on a table for each line.
template <typename V, bool kLines>
char* put_glyphs(const Glyphs& glyphs, const char* text, size_t size, char* out) {
    const Glyphs::Glyph line_end = glyphs.of[static_cast<uint8_t>('\n')];
    const size_t line_end_length = line_end.length;
    uint64_t return_before = 0;  // the vector before ended with a line end's CR
    for (size_t base = 0; base < size; base += V::kWidth) {
        const char* block = text + base;
        size_t span = size - base < V::kWidth ? size - base : V::kWidth;
        uint64_t inside = span < 64 ? (uint64_t{1} << span) - 1 : ~uint64_t{0};
        uint64_t special = V::special(block, glyphs.escaped) & inside;
        if (special == 0) {
            V::copy(out, block);
            out += span;
            return_before = 0;
            continue;
        }
        uint64_t ends = 0;
        uint64_t returns = 0;  // the CRs right before an LF
        if (kLines) {
            ends = V::line_ends(block) & inside;
            // Their LF in the text too: a CR that ends the text is a glyph.
            uint64_t before_last = size - base > V::kWidth ? ~uint64_t{0} : inside >> 1;
            returns = V::returns(block) & V::line_ends(block + 1) & before_last;
            special &= ~returns;  // copied as they are, then overwritten
        }
        uint64_t after_return = (returns << 1) | return_before;
        size_t from = 0;
        while (special != 0) {
            auto to = static_cast<size_t>(__builtin_ctzll(special));
            special &= special - 1;
            V::copy(out, block + from);
            out += to - from;
            if (kLines && ((ends >> to) & 1) != 0) {
                out -= (after_return >> to) & 1;
                std::memcpy(out, &line_end, sizeof line_end);
                out += line_end_length;
            } else {
                const Glyphs::Glyph& glyph = glyphs.of[static_cast<uint8_t>(block[to])];
                std::memcpy(out, &glyph, sizeof glyph);  // its bytes, and its length past them
                out += glyph.length;
            }
            from = to + 1;
        }
        V::copy(out, block + from);
        out += span - from;
        return_before = kLines ? returns >> (V::kWidth - 1) : 0;
    }
    return out;
}

template <typename V>
char* put_with(const Glyphs& glyphs, const char* text, size_t size, char* out) {
    return glyphs.lines ? put_glyphs<V, true>(glyphs, text, size, out)
                        : put_glyphs<V, false>(glyphs, text, size, out);
}

__attribute__((flatten)) char* put_words(const Glyphs& glyphs, std::string_view text, char* out) {
    return put_with<vectors::Words>(glyphs, text.data(), text.size(), out);
}

#if defined(__x86_64__)
__attribute__((flatten)) char* put_sse2(const Glyphs& glyphs, std::string_view text, char* out) {
    return put_with<vectors::Sse2>(glyphs, text.data(), text.size(), out);
}
__attribute__((target("avx2"), flatten)) char* put_avx2(const Glyphs& glyphs, std::string_view text,
                                                        char* out) {
    return put_with<vectors::Avx2>(glyphs, text.data(), text.size(), out);
}
__attribute__((target("avx512bw"), flatten)) char* put_avx512(const Glyphs& glyphs, std::string_view text,
                                                              char* out) {
    return put_with<vectors::Avx512>(glyphs, text.data(), text.size(), out);
}
#endif

// Appends through put_text.
void append_with(const Glyphs& glyphs, std::string_view cp437, std::string* out) {
    size_t held = out->size();
    out->resize(held + room_for(cp437.size()));
    char* end = put_text(glyphs, cp437, out->data() + held, false);
    out->resize(static_cast<size_t>(end - out->data()));
}

bool is_control(uint8_t byte) {
    return byte < 0x20 || byte == 0x7F;
}

// Looks anywhere in the text, so it serves both a codeset ("UTF-8") and a locale's name
// ("en_US.utf8"). The case folding is done by hand so that it does not depend on the current
// locale.
bool names_utf8(std::string_view text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// UTF-8 to code points; false for a malformed or overlong sequence.
bool decode_utf8(std::string_view text, std::u32string* out) {
    for (size_t at = 0; at < text.size();) {
        auto lead = static_cast<uint8_t>(text[at]);
        int extra = lead < 0x80             ? 0
                    : (lead & 0xE0) == 0xC0 ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : -1;
        // Refuses a byte that cannot lead a sequence, and a sequence the text ends inside, before
        // its following bytes are read.
        if (extra < 0 || at + static_cast<size_t>(extra) >= text.size()) return false;
        // The mask keeps the lead's payload: 1Fh, 0Fh or 07h for one, two or three more bytes. C3h
        // A9h gives 3, then 3 << 6 | 29h = E9h.
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) {
            auto next = static_cast<uint8_t>(text[at + static_cast<size_t>(i)]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The least code point that needs each length. C0h AFh decodes to 2Fh, below 80h, and is
        // refused as overlong.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (code < kLeast[extra] || code > 0x10FFFF) return false;
        out->push_back(code);
        at += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// One conversion by iconv; nullopt when the codeset lacks a character.
std::optional<std::string> convert(iconv_t conversion, std::string_view text) {
    // Back to the initial shift state: the constructor uses one descriptor for many glyphs, and a
    // failed one must not affect the next.
    iconv(conversion, nullptr, nullptr, nullptr, nullptr);
    std::string out(text.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* put = out.data();
    size_t out_left = out.size();
    // The second call, without input, writes whatever a codeset with shift states needs to return
    // to its initial state. Output that outgrows the buffer fails like a missing character.
    if (iconv(conversion, &in, &in_left, &put, &out_left) == static_cast<size_t>(-1) ||
        iconv(conversion, nullptr, nullptr, &put, &out_left) == static_cast<size_t>(-1))
        return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}

}  // namespace

std::optional<OutputCharset> parse_output_charset(std::string_view text) {
    if (text == "auto") return OutputCharset::kAuto;
    if (text == "utf8" || text == "utf-8") return OutputCharset::kUtf8;
    if (text == "cp437") return OutputCharset::kCp437;
    if (text == "ascii") return OutputCharset::kAscii;
    return std::nullopt;
}

std::string locale_codeset() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied, since a later setlocale may overwrite the string it returned. The locale is
    // process-wide, so it is put back before returning.
    std::string previous = current ? current : "C";
    std::string codeset;
    if (std::setlocale(LC_CTYPE, "")) {
        const char* named = nl_langinfo(CODESET);
        codeset = named ? named : "";
    } else {
        // A locale the system lacks (not generated): its name still says
        // what the terminal was set up for.
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value && *value) {
                if (names_utf8(value)) codeset = "UTF-8";
                // The first variable that is set decides, as in the C library's own order: a UTF-8
                // LANG does not count when LC_ALL names something else.
                break;
            }
        }
    }
    std::setlocale(LC_CTYPE, previous.c_str());
    return codeset.empty() ? "ANSI_X3.4-1968" : codeset;
}

TextTranslator::TextTranslator(OutputCharset charset, const std::string& codeset) : m_codeset(codeset) {
    if (charset == OutputCharset::kAuto && names_utf8(codeset)) charset = OutputCharset::kUtf8;
    m_utf8 = charset == OutputCharset::kUtf8;
    m_bytes = charset == OutputCharset::kCp437 || charset == OutputCharset::kAscii;
    iconv_t conversion = reinterpret_cast<iconv_t>(-1);
    if (charset == OutputCharset::kAuto) conversion = iconv_open(codeset.c_str(), "UTF-8");
    for (int value = 0; value < 256; ++value) {
        auto byte = static_cast<uint8_t>(value);
        std::string glyph = kAsciiStandIns[byte];  // where nothing better is found
        if (byte == kTab || is_plain(byte)) {
            glyph = std::string(1, static_cast<char>(byte));
        } else if (charset == OutputCharset::kUtf8) {
            glyph = pc::cp437_to_utf8(byte);
        } else if (charset == OutputCharset::kCp437) {
            if (!is_control(byte)) glyph = std::string(1, static_cast<char>(byte));
        } else if (conversion != reinterpret_cast<iconv_t>(-1)) {
            std::optional<std::string> local = convert(conversion, pc::cp437_to_utf8(byte));
            bool safe = local && !local->empty() && local->size() <= Glyphs::kLongest;
            for (size_t i = 0; safe && i < local->size(); ++i)
                if (is_control(static_cast<uint8_t>((*local)[i]))) safe = false;
            if (safe) glyph = *local;
        }
        Glyphs::Glyph& entry = m_glyphs.of[byte];
        entry.length = static_cast<uint8_t>(glyph.size());
        std::memcpy(entry.bytes, glyph.data(), glyph.size());
    }
    if (conversion != reinterpret_cast<iconv_t>(-1)) iconv_close(conversion);
}

void TextTranslator::append(std::string_view cp437, std::string* out) const {
    append_with(m_glyphs, cp437, out);
}

std::optional<std::string> TextTranslator::to_cp437(std::string_view typed) const {
    if (m_bytes) return std::string(typed);
    std::string utf8(typed);
    if (!m_utf8) {
        iconv_t conversion = iconv_open("UTF-8", m_codeset.c_str());
        // With no conversion from this codeset the bytes are taken as typed, which is still right
        // for ASCII.
        if (conversion == reinterpret_cast<iconv_t>(-1)) return std::string(typed);
        std::optional<std::string> converted = convert(conversion, typed);
        iconv_close(conversion);
        if (!converted) return std::nullopt;
        utf8 = *converted;
    }
    std::u32string codes;
    if (!decode_utf8(utf8, &codes)) return std::nullopt;
    std::string cp437;
    for (char32_t code : codes) {
        int byte = pc::utf8_to_cp437(code);
        // One character without a code page 437 form refuses the whole text; dropping it would
        // search for a different name.
        if (byte < 0) return std::nullopt;
        cp437 += static_cast<char>(byte);
    }
    return cp437;
}

char* put_text(const Glyphs& glyphs, std::string_view cp437, char* out, bool padded, Vectors vectors) {
    PaddedPut put = padded_put(vectors);
    if (padded) return put(glyphs, cp437, out);
    // A slice at a time through a copy with its padding.
    constexpr size_t kSlice = 1024;
    char copy[kSlice + kPadding];
    for (size_t at = 0; at < cp437.size(); at += kSlice) {
        std::string_view slice = cp437.substr(at, kSlice);
        std::memcpy(copy, slice.data(), slice.size());
        std::memset(copy + slice.size(), 0, kPadding);
        out = put(glyphs, std::string_view(copy, slice.size()), out);
    }
    return out;
}

PaddedPut padded_put(Vectors vectors) {
    switch (vectors) {
#if defined(__x86_64__)
        case Vectors::kAvx512: return put_avx512;
        case Vectors::kAvx2: return put_avx2;
        case Vectors::kSse2: return put_sse2;
#endif
        default: return put_words;
    }
}

Glyphs with_lines(const Glyphs& glyphs, std::string_view line_end) {
    Glyphs lines = glyphs;
    lines.lines = true;
    Glyphs::Glyph& glyph = lines.of[static_cast<uint8_t>('\n')];
    glyph = {};
    glyph.length = static_cast<uint8_t>(std::min(line_end.size(), Glyphs::kLongest));
    std::memcpy(glyph.bytes, line_end.data(), glyph.length);
    return lines;
}

const Glyphs& json_glyphs() {
    static const Glyphs kJson = [] {
        Glyphs table;
        table.escaped = true;
        for (int value = 0; value < 256; ++value) {
            auto byte = static_cast<uint8_t>(value);
            std::string glyph = pc::cp437_to_utf8(byte);
            if (byte == '"' || byte == '\\')
                glyph = std::string("\\") + static_cast<char>(byte);
            else if (byte == kTab)
                glyph = "\\t";
            else if (is_plain(byte))
                glyph = std::string(1, static_cast<char>(byte));
            table.of[byte].length = static_cast<uint8_t>(glyph.size());
            std::memcpy(table.of[byte].bytes, glyph.data(), glyph.size());
        }
        return table;
    }();
    return kJson;
}

void append_json_string(std::string_view cp437, std::string* out) {
    append_with(json_glyphs(), cp437, out);
}

}  // namespace monitor::comments
