// Formatted input, as a DOS compiler's library reads it: int is 16 bits, a
// field that does not match stays in the stream for the next read.
//
// Reading goes through fgetc and ungetc: at most the one character that ends
// a field is given back, which is all the scanner ever needs.
#include <climits>
#include <cstdarg>
#include <cstdint>

#include "pc/program/crt.h"

namespace crt {

namespace {

// What a conversion came to.
enum class Scan : uint8_t {
    kMatched,
    kNoMatch,     // the text there is not the field's: it stays in the stream
    kEndOfInput,  // the input ended before the field began
};

// The width of the field was used up: no more characters belong to it.
constexpr int kWidthUsed = -2;

bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int digit_value(int c, unsigned base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < static_cast<int>(base) ? value : -1;
}

// The characters of one field, counted against its width (0: no limit).
class Field {
public:
    Field(FILE* stream, int width) : m_stream(stream), m_width(width > 0 ? width : INT_MAX) {}

    // Skips white space and starts the field at the first other character.
    int start_after_space() {
        int c;
        do c = fgetc(m_stream);
        while (c != kEof && is_space(c));
        m_used = 1;
        return c;
    }
    int start() {
        m_used = 1;
        return fgetc(m_stream);
    }
    int next() {
        if (m_used >= m_width) return kWidthUsed;
        ++m_used;
        return fgetc(m_stream);
    }
    // The character that ended the field goes back to the stream.
    void give_back(int c) {
        if (c >= 0) ungetc(c, m_stream);
    }

private:
    FILE* m_stream;
    int m_width;
    int m_used = 0;
};

// An optionally signed number; hexadecimal may start with 0x. The value
// wraps at 32 bits, as the library's long arithmetic does.
Scan scan_number(FILE* stream, int width, unsigned base, uint32_t* value) {
    Field field(stream, width);
    int c = field.start_after_space();
    if (c == kEof) return Scan::kEndOfInput;
    bool negative = c == '-';
    if (c == '-' || c == '+') c = field.next();
    uint32_t number = 0;
    int digits = 0;
    if (base == 16 && c == '0') {
        digits = 1;
        c = field.next();
        if (c == 'x' || c == 'X') c = field.next();
    }
    for (int digit; (digit = digit_value(c, base)) >= 0; c = field.next()) {
        number = number * base + static_cast<uint32_t>(digit);
        ++digits;
    }
    field.give_back(c);
    if (digits == 0) return c == kEof ? Scan::kEndOfInput : Scan::kNoMatch;
    *value = negative ? 0u - number : number;
    return Scan::kMatched;
}

// A word: white space skipped, then everything up to the next white space.
Scan scan_word(FILE* stream, int width, char* out) {
    Field field(stream, width);
    int c = field.start_after_space();
    if (c == kEof) return Scan::kEndOfInput;
    for (; c >= 0 && !is_space(c); c = field.next())
        if (out != nullptr) *out++ = static_cast<char>(c);
    field.give_back(c);
    if (out != nullptr) *out = '\0';
    return Scan::kMatched;
}

// Characters as they come, white space included (one without a width).
Scan scan_characters(FILE* stream, int width, char* out) {
    Field field(stream, width > 0 ? width : 1);
    int c = field.start();
    if (c == kEof) return Scan::kEndOfInput;
    for (; c >= 0; c = field.next())
        if (out != nullptr) *out++ = static_cast<char>(c);
    return c == kEof ? Scan::kEndOfInput : Scan::kMatched;
}

void store_number(va_list& args, char conversion, bool wide, uint32_t value) {
    if (conversion == 'd') {
        if (wide)
            *va_arg(args, int32_t*) = static_cast<int32_t>(value);
        else
            *va_arg(args, int16_t*) = static_cast<int16_t>(static_cast<uint16_t>(value));
    } else if (wide) {
        *va_arg(args, uint32_t*) = value;
    } else {
        *va_arg(args, uint16_t*) = static_cast<uint16_t>(value);
    }
}

}  // namespace

int fscanf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int stored = 0;
    bool converted = false;
    bool input_ended = false;

    for (const char* f = format; *f != '\0' && !input_ended; ++f) {
        auto directive = static_cast<unsigned char>(*f);
        if (is_space(directive)) {
            Field field(stream, 0);
            field.give_back(field.start_after_space());
            continue;
        }
        if (directive != '%' || f[1] == '%') {
            if (directive == '%') ++f;
            int c = fgetc(stream);
            if (c == kEof) {
                input_ended = true;
            } else if (c != directive) {
                ungetc(c, stream);
                break;
            }
            continue;
        }

        ++f;
        bool suppress = *f == '*';
        if (suppress) ++f;
        int width = 0;
        for (; *f >= '0' && *f <= '9'; ++f) width = width * 10 + (*f - '0');
        bool wide = *f == 'l';
        if (wide || *f == 'h') ++f;

        Scan result = Scan::kNoMatch;
        char conversion = *f;
        switch (conversion) {
            case 'd':
            case 'u':
            case 'x': {
                uint32_t value = 0;
                result = scan_number(stream, width, conversion == 'x' ? 16 : 10, &value);
                if (result == Scan::kMatched && !suppress) store_number(args, conversion, wide, value);
                break;
            }
            case 's': result = scan_word(stream, width, suppress ? nullptr : va_arg(args, char*)); break;
            case 'c':
                result = scan_characters(stream, width, suppress ? nullptr : va_arg(args, char*));
                break;
            default: break;  // a conversion this library does not have ends the scan
        }
        if (result == Scan::kEndOfInput) input_ended = true;
        if (result == Scan::kNoMatch) break;
        if (result == Scan::kMatched) {
            converted = true;
            if (!suppress) ++stored;
        }
    }
    va_end(args);
    return input_ended && !converted ? kEof : stored;
}

}  // namespace crt
