// The caller's character set: its names, and the translation between code
// page 437, which is what the door writes and reads, and UTF-8, so that the
// door, the local screen, comment.txt and the host records stay code page 437
// whatever the caller's terminal shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// kUtf8In: output as it is (a BBS between translates it), input UTF-8 where it
// can be. kAuto: found out from the caller's side (see charset_auto.h).
enum class Charset { kCp437, kUtf8, kUtf8In, kAuto };

// "cp437", "utf8", "utf8-in" or "auto".
bool parse_charset(const std::string& text, Charset* charset);

// A character set's name that means UTF-8 ("UTF-8", "utf8", any case).
bool names_utf8(std::string_view name);

// The door's code page 437 bytes as UTF-8, appended to *out. Control bytes
// (00h-1Fh and 7Fh) and ASCII go as they are, so line ends, the bell and
// ANSI sequences are untouched; every other byte becomes the glyph it shows.
void append_as_utf8(const uint8_t* bytes, size_t count, std::vector<uint8_t>* out);
// The same for one byte.
void append_as_utf8(uint8_t byte, std::vector<uint8_t>* out);

// The characters a decoder dropped because code page 437 has neither the
// character nor a form of it (cp437_forms.h): how many, and the first few.
struct DroppedCharacters {
    static constexpr size_t kNamed = 4;
    size_t count = 0;
    char32_t named[kNamed] = {};
    void add(char32_t code);
    // "U+1F600 U+2665", with "..." after the named ones when there were more.
    std::string names() const;
};

// What a UTF-8 terminal types, as code page 437. ASCII passes; a character
// code page 437 shows from 80h up becomes that byte, one it lacks its
// nearest form (cp437_forms.h) or, without one, nothing (counted in
// dropped()); a malformed or overlong sequence or a stray continuation byte
// is dropped. A character split across reads waits for its next byte, and a
// byte that cannot continue it is taken afresh, so input never stalls.
class Utf8Decoder {
public:
    // The room out needs beyond count bytes: a character begun in an earlier
    // read may end in this one.
    static constexpr size_t kMaxGrowth = 3;
    // Writes at most count + kMaxGrowth bytes to out; returns how many.
    size_t decode(const uint8_t* bytes, size_t count, uint8_t* out);
    void decode(const uint8_t* bytes, size_t count, std::deque<uint8_t>* door);
    void decode(uint8_t byte, std::deque<uint8_t>* door) { decode(&byte, 1, door); }
    const DroppedCharacters& dropped() const { return m_dropped; }
    void forget_dropped() { m_dropped = {}; }

private:
    DroppedCharacters m_dropped;
    char32_t m_code = 0;
    char32_t m_least = 0;  // below this the sequence was overlong
    int m_missing = 0;     // continuation bytes still to come
};

// What a caller types behind a BBS that translates only the door's output:
// well-formed UTF-8 of a character from U+0080 up is read as UTF-8 (its code
// page 437 letter, its nearest form, or nothing, counted in dropped(), as
// Utf8Decoder reads it); any other bytes as they came, as code page 437 (so
// a code page 437 terminal's letters 80h-FEh stay). A sequence split across
// reads waits for its next byte; release() gives up waiting.
class Utf8InDecoder {
public:
    // The room out needs beyond count bytes: a sequence begun in an earlier
    // read comes out in this one, as a form or as its bytes.
    static constexpr size_t kMaxGrowth = 3;
    // Writes at most count + kMaxGrowth bytes to out; returns how many.
    size_t decode(const uint8_t* bytes, size_t count, uint8_t* out);
    // The bytes of a sequence still waiting, as code page 437 (at most 3).
    size_t release(uint8_t* out);
    bool waiting() const { return m_held > 0; }
    const DroppedCharacters& dropped() const { return m_dropped; }
    void forget_dropped() { m_dropped = {}; }

private:
    size_t take(uint8_t byte, uint8_t* out);
    DroppedCharacters m_dropped;
    uint8_t m_bytes[4] = {};
    size_t m_held = 0;
    size_t m_length = 0;  // the sequence's length, from its first byte
};

}  // namespace host
