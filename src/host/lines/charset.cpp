#include "host/lines/charset.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/lines/cp437_forms.h"
#include "pc/bios/cp437.h"

namespace host {

namespace {

struct Encoded {
    std::array<uint8_t, 3> bytes{};
    uint8_t length = 0;
};

std::array<Encoded, 256> make_table() {
    std::array<Encoded, 256> table{};
    for (size_t byte = 0; byte < table.size(); ++byte) {
        Encoded& entry = table[byte];
        if (byte < 0x80) {  // ASCII and the control bytes, 7Fh among them, as they are
            entry.bytes[0] = static_cast<uint8_t>(byte);
            entry.length = 1;
            continue;
        }
        const char* glyph = pc::cp437_to_utf8(static_cast<uint8_t>(byte));
        entry.length = static_cast<uint8_t>(std::strlen(glyph));
        std::memcpy(entry.bytes.data(), glyph, entry.length);
    }
    return table;
}

const std::array<Encoded, 256> kTable = make_table();

// How many bytes a sequence has that starts with byte (0: none starts so).
size_t sequence_length(uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return 2;
    if (byte >= 0xE0 && byte <= 0xEF) return 3;
    if (byte >= 0xF0 && byte <= 0xF4) return 4;
    return 0;
}

// The code point of a whole sequence of its length, or -1 when it is not
// well-formed (overlong, a surrogate, past U+10FFFF).
long code_point(const uint8_t* bytes, size_t length) {
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    static constexpr uint8_t kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t code = bytes[0] & kLeadBits[length];
    for (size_t i = 1; i < length; ++i) code = code << 6 | (bytes[i] & 0x3F);
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
    return static_cast<long>(code);
}

// Only the glyphs from 80h up: a character that code page 437 shows in the
// control range (a smiling face for 01h, a house for 7Fh) must not reach the
// door as a control byte. -1 when code page 437 has no such glyph.
int cp437_letter(long code) {
    int byte = pc::utf8_to_cp437(static_cast<char32_t>(code));
    return byte >= 0x80 ? byte : -1;
}

// A whole character from U+0080 up as the door reads it: its letter, its
// nearest form, or nothing (and counted). Returns the bytes written. The
// no-break space is a blank: code page 437's (FFh) is no letter the line
// editor takes, so it becomes a space.
size_t put_character(char32_t code, uint8_t* out, DroppedCharacters* dropped) {
    constexpr int kBlank = 0xFF;
    int letter = cp437_letter(static_cast<long>(code));
    if (letter >= 0 && letter != kBlank) {
        *out = static_cast<uint8_t>(letter);
        return 1;
    }
    int length = cp437_form(code, out);
    if (length >= 0) return static_cast<size_t>(length);
    dropped->add(code);
    return 0;
}

}  // namespace

bool parse_charset(const std::string& text, Charset* charset) {
    if (text == "cp437")
        *charset = Charset::kCp437;
    else if (text == "utf8")
        *charset = Charset::kUtf8;
    else if (text == "utf8-in")
        *charset = Charset::kUtf8In;
    else if (text == "auto")
        *charset = Charset::kAuto;
    else
        return false;
    return true;
}

bool names_utf8(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded == "utf-8" || folded == "utf8";
}

void append_as_utf8(const uint8_t* bytes, size_t count, std::vector<uint8_t>* out) {
    size_t at = out->size();
    out->resize(at + count * 3);  // no glyph takes more
    uint8_t* next = out->data() + at;
    for (size_t i = 0; i < count; ++i) {
        const Encoded& entry = kTable[bytes[i]];
        std::memcpy(next, entry.bytes.data(), entry.bytes.size());
        next += entry.length;
    }
    out->resize(static_cast<size_t>(next - out->data()));
}

void append_as_utf8(uint8_t byte, std::vector<uint8_t>* out) {
    append_as_utf8(&byte, 1, out);
}

void DroppedCharacters::add(char32_t code) {
    if (count < kNamed) named[count] = code;
    ++count;
}

std::string DroppedCharacters::names() const {
    std::string text;
    for (size_t i = 0; i < count && i < kNamed; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%sU+%04X", i ? " " : "", static_cast<unsigned>(named[i]));
        text += name;
    }
    if (count > kNamed) text += " ...";
    return text;
}

size_t Utf8Decoder::decode(const uint8_t* bytes, size_t count, uint8_t* out) {
    uint8_t* next = out;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (m_missing > 0) {
            if ((byte & 0xC0) == 0x80) {
                m_code = m_code << 6 | (byte & 0x3F);
                if (--m_missing > 0) continue;
                if (m_code >= m_least && m_code <= 0x10FFFF && (m_code < 0xD800 || m_code > 0xDFFF))
                    next += put_character(m_code, next, &m_dropped);
                continue;
            }
            m_missing = 0;  // cut short: what came so far is dropped, this byte starts afresh
        }
        if (byte < 0x80) {
            *next++ = byte;
            continue;
        }
        switch (sequence_length(byte)) {
            case 2: m_code = byte & 0x1F, m_least = 0x80, m_missing = 1; break;
            case 3: m_code = byte & 0x0F, m_least = 0x800, m_missing = 2; break;
            case 4: m_code = byte & 0x07, m_least = 0x10000, m_missing = 3; break;
            default: break;  // a continuation byte with nothing to continue, C0h, C1h, F5h up: dropped
        }
    }
    return static_cast<size_t>(next - out);
}

void Utf8Decoder::decode(const uint8_t* bytes, size_t count, std::deque<uint8_t>* door) {
    std::vector<uint8_t> out(count + kMaxGrowth);
    out.resize(decode(bytes, count, out.data()));
    door->insert(door->end(), out.begin(), out.end());
}

size_t Utf8InDecoder::decode(const uint8_t* bytes, size_t count, uint8_t* out) {
    uint8_t* next = out;
    for (size_t i = 0; i < count; ++i) next += take(bytes[i], next);
    return static_cast<size_t>(next - out);
}

size_t Utf8InDecoder::take(uint8_t byte, uint8_t* out) {
    if (m_held == 0) {
        m_length = sequence_length(byte);
        if (m_length == 0) {  // ASCII, or a byte that starts no sequence: code page 437 as it is
            *out = byte;
            return 1;
        }
        m_bytes[m_held++] = byte;
        return 0;
    }
    if ((byte & 0xC0) != 0x80) {  // cut short: the bytes so far as they came, this one afresh
        size_t released = release(out);
        return released + take(byte, out + released);
    }
    m_bytes[m_held++] = byte;
    if (m_held < m_length) return 0;
    long code = code_point(m_bytes, m_length);
    if (code < 0) return release(out);  // not well-formed: the bytes as they came
    m_held = 0;
    return put_character(static_cast<char32_t>(code), out, &m_dropped);
}

size_t Utf8InDecoder::release(uint8_t* out) {
    size_t count = m_held;
    std::memcpy(out, m_bytes, count);
    m_held = 0;
    return count;
}

}  // namespace host
