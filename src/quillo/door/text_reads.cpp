/*
 * Takes words, numbers and lines from a stream, and words and numbers from a line already in
 * memory. The stream reads share three return codes and can follow one another on one stream, each
 * starting where the last one stopped. Text too long for its field is still consumed and counted,
 * with just its front stored. word_of and number_of work on a string instead, and shorten_year
 * rewrites a date in place.
 */
#include "door/text_reads.h"

#include <cstring>

namespace {
bool is_white(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Numbers go through the runtime's scanf, whose %d is the 16-bit int of a DOS
// compiler: the conversion leaves the stream at the first character it refused.
int16_t scan_result(int fields) {
    // fscanf gives the count of fields stored: 1 is a number, 0 a character that starts none, kEof
    // the end of the file before either.
    if (fields == 1) return kReadStored;
    return fields == crt::kEof ? kReadEndOfFile : kReadNoMatch;
}
}  // namespace

int16_t read_word(crt::FILE* stream, char* dest, unsigned size, unsigned* length) {
    int c;
    do c = crt::fgetc(stream);
    while (c != crt::kEof && is_white(c));
    if (c == crt::kEof) return kReadEndOfFile;
    unsigned count = 0;
    while (c != crt::kEof && !is_white(c)) {
        // Leaves room for the closing zero while count goes on: "HELLO" with size 4 stores "HEL",
        // and *length still gets 5.
        if (count + 1 < size) dest[count] = static_cast<char>(c);
        ++count;
        c = crt::fgetc(stream);
    }
    // The white character goes back, so a line end after the word is still there for read_line or
    // skip_line to stop at.
    if (c != crt::kEof) crt::ungetc(c, stream);
    if (size > 0) dest[count < size ? count : size - 1] = '\0';
    if (length) *length = count;
    return kReadStored;
}

int16_t read_int16(crt::FILE* stream, int16_t* value) {
    return scan_result(crt::fscanf(stream, "%d", value));
}

int16_t read_int32(crt::FILE* stream, int32_t* value) {
    return scan_result(crt::fscanf(stream, "%ld", value));
}

int16_t read_hex16(crt::FILE* stream, uint16_t* value) {
    return scan_result(crt::fscanf(stream, "%x", value));
}

int16_t read_line(crt::FILE* stream, char* dest, unsigned size, int keep_line_end, unsigned* length) {
    char taken[kLineReadLimit + 1];
    unsigned count = 0;  // characters of the line, without its end
    int c = crt::fgetc(stream);
    if (c == crt::kEof) return kReadEndOfFile;
    while (c != crt::kEof && c != '\n') {
        if (count < kLineReadLimit) taken[count] = static_cast<char>(c);
        ++count;
        c = crt::fgetc(stream);
    }
    unsigned kept = count < kLineReadLimit ? count : kLineReadLimit;
    if (c == '\n' && kept < kLineReadLimit && keep_line_end) taken[kept++] = '\n';
    taken[kept] = '\0';
    if (size > 0) {
        unsigned stored = kept < size - 1 ? kept : size - 1;
        std::memcpy(dest, taken, stored);
        dest[stored] = '\0';
    }
    if (length) *length = count;
    return kReadStored;
}

int16_t skip_line(crt::FILE* stream) {
    int c = crt::fgetc(stream);
    if (c == crt::kEof) return kReadEndOfFile;
    while (c != crt::kEof && c != '\n') c = crt::fgetc(stream);
    return kReadStored;
}

bool word_of(const char* text, char* dest, unsigned size) {
    while (*text != '\0' && is_white(static_cast<unsigned char>(*text))) ++text;
    bool found = *text != '\0';
    unsigned count = 0;
    for (; *text != '\0' && !is_white(static_cast<unsigned char>(*text)); ++text)
        if (count + 1 < size) dest[count++] = *text;
    if (size > 0) dest[count] = '\0';
    return found;
}

bool number_of(const char* text, int32_t* value) {
    while (*text != '\0' && is_white(static_cast<unsigned char>(*text))) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    uint32_t number = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text, ++digits)
        number = number * 10 + static_cast<uint32_t>(*text - '0');
    // A lone sign is no number, and *value then keeps what it had. Text after the digits is
    // ignored: "38400 BAUD" gives 38400.
    if (digits == 0) return false;
    *value = static_cast<int32_t>(negative ? 0u - number : number);
    return true;
}

namespace {
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

void shorten_year(char* date) {
    size_t length = std::strlen(date);
    if (length <= 8 || length > 10) return;  // eight characters fit as they are
    const char* year = date + length - 4;
    char separator = year[-1];
    if (separator != '-' && separator != '/') return;
    for (int i = 0; i < 4; ++i)
        if (!is_digit(year[i])) return;
    const char* second = std::strchr(date, separator);
    size_t first_length = static_cast<size_t>(second - date);
    // In 01-01-1971 the year starts at 6 and the first separator is at 2, so this is 5 - 3 = 2
    // digits.
    size_t second_length = static_cast<size_t>(year - 1 - (second + 1));
    if (first_length < 1 || first_length > 2 || second_length < 1 || second_length > 2) return;
    for (const char* p = date; p < year - 1; ++p)
        if (!is_digit(*p) && p != second) return;
    // Moves the last two digits and the closing zero down by two: 01-01-1971 becomes 01-01-71.
    std::memmove(date + length - 4, date + length - 2, 3);
}
