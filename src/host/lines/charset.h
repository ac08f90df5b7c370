// The caller's character set on a line: code page 437, which is what the door
// writes and reads, or UTF-8, translated both ways at the line, so that the
// door, the local screen, comment.txt and the host records stay code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace host {

// kAuto: UTF-8 when a telnet caller accepts it (the CHARSET option), code
// page 437 otherwise.
enum class Charset { kCp437, kUtf8, kAuto };

// "cp437", "utf8" or "auto".
bool parse_charset(const std::string& text, Charset* charset);

// The door's code page 437 bytes as UTF-8, appended to *out. Control bytes
// (00h-1Fh and 7Fh) and ASCII go as they are, so line ends, the bell and
// ANSI sequences are untouched; every other byte becomes the glyph it shows.
void append_as_utf8(const uint8_t* bytes, size_t count, std::vector<uint8_t>* out);
// The same for one byte, as the door sends them.
void append_as_utf8(uint8_t byte, std::vector<uint8_t>* out);

// What a UTF-8 terminal types, as code page 437. ASCII passes; a character
// code page 437 shows from 80h up becomes that byte; anything else (a
// character it lacks, a malformed or overlong sequence, a stray continuation
// byte) is dropped. A character split across reads waits for its next byte,
// and a byte that cannot continue it is taken afresh, so input never stalls.
class Utf8Decoder {
public:
    void decode(const uint8_t* bytes, size_t count, std::deque<uint8_t>* door);
    void decode(uint8_t byte, std::deque<uint8_t>* door);

private:
    void finish(std::deque<uint8_t>* door) const;

    char32_t m_code = 0;
    char32_t m_least = 0;  // below this the sequence was overlong
    int m_missing = 0;     // continuation bytes still to come
};

}  // namespace host
