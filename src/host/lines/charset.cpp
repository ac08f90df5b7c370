#include "host/lines/charset.h"

#include <array>
#include <cstring>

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

}  // namespace

bool parse_charset(const std::string& text, Charset* charset) {
    if (text == "cp437")
        *charset = Charset::kCp437;
    else if (text == "utf8")
        *charset = Charset::kUtf8;
    else if (text == "auto")
        *charset = Charset::kAuto;
    else
        return false;
    return true;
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
    const Encoded& entry = kTable[byte];
    out->push_back(entry.bytes[0]);
    if (entry.length == 1) return;
    out->push_back(entry.bytes[1]);
    if (entry.length == 3) out->push_back(entry.bytes[2]);
}

void Utf8Decoder::decode(const uint8_t* bytes, size_t count, std::deque<uint8_t>* door) {
    for (size_t i = 0; i < count; ++i) decode(bytes[i], door);
}

void Utf8Decoder::decode(uint8_t byte, std::deque<uint8_t>* door) {
    if (m_missing > 0) {
        if ((byte & 0xC0) == 0x80) {
            m_code = m_code << 6 | (byte & 0x3F);
            if (--m_missing == 0) finish(door);
            return;
        }
        m_missing = 0;  // cut short: what came so far is dropped, this byte starts afresh
    }
    if (byte < 0x80) {
        door->push_back(byte);
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        m_code = byte & 0x1F;
        m_least = 0x80;
        m_missing = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        m_code = byte & 0x0F;
        m_least = 0x800;
        m_missing = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        m_code = byte & 0x07;
        m_least = 0x10000;
        m_missing = 3;
    }
    // A continuation byte with nothing to continue, C0h, C1h and F5h up: dropped.
}

void Utf8Decoder::finish(std::deque<uint8_t>* door) const {
    if (m_code < m_least || m_code > 0x10FFFF || (m_code >= 0xD800 && m_code <= 0xDFFF)) return;
    // Only the glyphs from 80h up: a character that code page 437 shows in
    // the control range (a smiling face for 01h, a house for 7Fh) must not
    // reach the door as a control byte.
    int byte = pc::utf8_to_cp437(m_code);
    if (byte >= 0x80) door->push_back(static_cast<uint8_t>(byte));
}

}  // namespace host
